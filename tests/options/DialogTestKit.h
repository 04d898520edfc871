#pragma once
// What the option dialog tests share: a dialog in a temporary folder with a fake mount table,
// recorded messages and scripted answers to its input box and folder chooser, and small media
// files made by the ffmpeg program.

#include "MountTable.h"
#include "TfrmOption.h"

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <deque>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mctest {

class FakeMounts : public mc::MountTable {
public:
    std::vector<mc::MountEntry> entries{{"/dev/sda1", "/", "ext4"}};
    std::vector<mc::MountEntry> Mounts() const override { return entries; }
};

struct Message {
    QMessageBox::Icon icon;
    QString caption;
    QString text;
};

struct Prompt {
    QString caption, prompt, defaultText;
};

/// A dialog whose every question is answered by the test.
struct DialogKit {
    QTemporaryDir dir;
    std::shared_ptr<FakeMounts> mounts = std::make_shared<FakeMounts>();
    std::vector<Message> messages;
    std::vector<Prompt> prompts;
    std::deque<std::optional<QString>> answers; // input box answers, nothing = Cancel
    std::vector<QString> folderStarts;
    std::optional<QString> folderAnswer;
    std::unique_ptr<mc::TfrmOption> dialog;

    DialogKit() {
        dialog = std::make_unique<mc::TfrmOption>(presetPath(), nullptr, mounts);
        dialog->SetMessageFn(
            [this](QMessageBox::Icon icon, const QString& caption, const QString& text) {
                messages.push_back({icon, caption, text});
            });
        dialog->SetInputQuery([this](const QString& caption, const QString& prompt,
                                     const QString& def) -> std::optional<QString> {
            prompts.push_back({caption, prompt, def});
            const bool cancel = answers.empty() || !answers.front();
            const QString text = cancel ? QString() : *answers.front();
            if (!answers.empty())
                answers.pop_front();
            if (cancel)
                return std::nullopt;
            return text;
        });
        dialog->SetFolderChooser(
            [this](const QString&, const QString& start) -> std::optional<QString> {
                folderStarts.push_back(start);
                return folderAnswer;
            });
    }

    QString presetPath() const { return dir.filePath("setting.json"); }

    template <class T> T* get(const char* name) const {
        T* w = dialog->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QCheckBox* check(const char* name) const { return get<QCheckBox>(name); }
    QLineEdit* edit(const char* name) const { return get<QLineEdit>(name); }
    QPushButton* button(const char* name) const { return get<QPushButton>(name); }
    QSlider* slider(const char* name) const { return get<QSlider>(name); }
};

} // namespace mctest
