// The saved list written on a thread of its own: the newest list is the one that stays, a
// removal is not undone by a write asked for before it, what waits at the end is written, and a
// file that cannot be written is told.
#include "JobListWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>

using namespace mc::app;

namespace {

std::vector<SavedJob> jobsOf(int n) {
    std::vector<SavedJob> jobs(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        jobs[size_t(i)].Input.FileName = "/src/" + std::to_string(i) + ".mp4";
        jobs[size_t(i)].Output.FileName = "/out/" + std::to_string(i) + ".mp4";
        jobs[size_t(i)].State = JobState::Waiting;
    }
    return jobs;
}

TEST(JobListWriter, TheLastRequestIsWhatStays) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const JobListStore store(dir.filePath("joblist.json"));
    struct Case {
        const char* name;
        std::vector<int> steps; // a number of rows to save, or -1 to remove
        int rowsAfter;          // -1: no file
    };
    const Case cases[] = {
        {"saves in a row", {1, 2, 3, 700, 5}, 5},
        {"a removal after saves", {800, 900, -1}, -1},
        {"a save after a removal", {-1, 600}, 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store.Remove();
        JobListWriter w(store);
        for (int n : c.steps) {
            if (n < 0)
                w.Remove();
            else
                w.Save(jobsOf(n));
        }
        w.Wait();
        EXPECT_GE(w.Done(), 1);
        EXPECT_LE(w.Done(), int(c.steps.size()));
        if (c.rowsAfter < 0) {
            EXPECT_FALSE(QFileInfo::exists(store.Path()));
        } else {
            const JobListStore::Loaded back = store.Load();
            EXPECT_FALSE(back.Damaged);
            ASSERT_EQ(back.Jobs.size(), size_t(c.rowsAfter));
            EXPECT_EQ(back.Jobs.back().Input.FileName,
                      "/src/" + std::to_string(c.rowsAfter - 1) + ".mp4");
        }
        // No temporary file of QSaveFile stays beside the list.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(),
                  c.rowsAfter < 0 ? 0 : 1);
    }
}

TEST(JobListWriter, WhatWaitsIsWrittenBeforeTheWriterGoes) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const JobListStore store(dir.filePath("joblist.json"));
    {
        JobListWriter w(store);
        w.Save(jobsOf(2000));
        w.Save(jobsOf(3));
    }
    EXPECT_EQ(store.Load().Jobs.size(), 3u);
}

TEST(JobListWriter, AFileThatCannotBeWrittenIsTold) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile blocker(dir.filePath("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where a folder would have to be
    blocker.close();
    const JobListStore store(dir.filePath("file/joblist.json"));
    std::atomic<int> failures{0};
    QString reason;
    JobListWriter w(store, [&](QString err) {
        reason = err;
        ++failures;
    });
    w.Save(jobsOf(1));
    w.Wait();
    EXPECT_EQ(failures.load(), 1);
    EXPECT_FALSE(reason.isEmpty());
}

} // namespace
