// One program, one list: a second start hands its files to the running window over the local
// socket (also while a batch runs, when they wait for its end); without a running program, or
// with a socket a crashed one left, the second start finds nobody and listens itself.
#include "SingleInstance.h"
#include "FakeComponents.h"
#include "RunProgram.h"
#include "WindowTestUtil.h"

#include <QDir>
#include <QFile>
#include <QStatusBar>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace mc::app;
using namespace mc::app::test;

namespace {

// Runs the second start with `files` while the window's event loop goes on; its exit status.
int secondStart(const QString& socket, const QStringList& files) {
    std::vector<std::string> args = {socket.toStdString()};
    for (const QString& f : files)
        args.push_back(f.toStdString());
    const pid_t pid = mc::test::startProgram(MC_HANDOVER_CLIENT, args, {});
    int status = -1;
    waitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 20000);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class OneProgram : public ::testing::Test {
protected:
    QTemporaryDir dir;
    FakeSet fakes;
    WindowHarness h;
    QString socket;
    std::unique_ptr<SingleInstance> instance;

    void SetUp() override {
        socket = dir.filePath("mediaconv.socket");
        h.make(fakes.make(dir.path() + "/"));
        h.w->show();
        instance = std::make_unique<SingleInstance>();
        ASSERT_TRUE(instance->Listen(socket));
        QObject::connect(instance.get(), &SingleInstance::FilesHandedOver, h.w.get(),
                         [this](const QStringList& f) { h.w->TakeHandedOverFiles(f); });
    }
    QString file(const QString& name) {
        const QString p = dir.filePath(name);
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        return p;
    }
};

} // namespace

TEST_F(OneProgram, ASecondStartHandsItsFilesToTheRunningWindow) {
    EXPECT_EQ(secondStart(socket, {file("a.mp4"), file("b.mp4")}), 0);
    ASSERT_TRUE(waitFor([&] { return h.rows() == 2; }, 5000));
    EXPECT_EQ(h.cell(0, 0), "a.mp4");
    EXPECT_EQ(h.cell(1, 0), "b.mp4");

    // While a batch runs the files wait for its end, without an error box.
    h.w->btnStart->click();
    EXPECT_EQ(secondStart(socket, {file("c.mp4")}), 0);
    waitFor([] { return false; }, 200);
    EXPECT_EQ(h.rows(), 2);
    EXPECT_TRUE(h.messages.isEmpty());
    EXPECT_TRUE(h.w->statusBar()->currentMessage().contains("1 个文件将在转换结束后添加"));
    // The batch's summary, shown every second, keeps saying so.
    waitFor([] { return false; }, 1200);
    EXPECT_TRUE(h.w->statusBar()->currentMessage().contains("1 个文件将在转换结束后添加"))
        << h.w->statusBar()->currentMessage().toStdString();
    fakes.enc->terminate(0, true);
    fakes.enc->terminate(1, true);
    fakes.enc->terminate(-1, false);
    ASSERT_TRUE(waitFor([&] { return h.rows() == 3; }, 5000));
    EXPECT_EQ(h.cell(2, 0), "c.mp4");
    // Relative paths are not taken.
    EXPECT_EQ(secondStart(socket, {"relative.mp4"}), 0);
    waitFor([] { return false; }, 200);
    EXPECT_EQ(h.rows(), 3);
}

TEST_F(OneProgram, WithoutARunningProgramTheSecondStartListensItself) {
    const QString none = dir.filePath("nobody.socket");
    EXPECT_EQ(secondStart(none, {file("a.mp4")}), 3);
    // A socket a crashed program left: nobody answers on it, and it is taken over.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(none);
    ASSERT_LT(size_t(path.size()), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
    ASSERT_TRUE(QFileInfo::exists(none));
    EXPECT_EQ(secondStart(none, {file("a.mp4")}), 3);
    SingleInstance second;
    EXPECT_TRUE(second.Listen(none));
    // A per-user name, another for another data folder.
    EXPECT_TRUE(SingleInstance::SocketNameFor("/a/").contains(QString::number(::getuid())));
    EXPECT_NE(SingleInstance::SocketNameFor("/a/"), SingleInstance::SocketNameFor("/b/"));
    EXPECT_EQ(SingleInstance::SocketNameFor("/a/"), SingleInstance::SocketNameFor("/a"));
}
