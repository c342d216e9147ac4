// The runtime records a crashed run leaves for the next start: what is read, what is set
// aside, and that a set-aside record leaves nothing a later start would read again.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "core/common/log.hpp"
#include "os/common/runtime_record.hpp"

namespace vistrel::os {
namespace {

namespace fs = std::filesystem;

class RuntimeRecordTest : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/vistrel-record-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        folder = name;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    std::string file(const std::string& name, const std::string& text, mode_t mode = 0600) const {
        const std::string path = folder + "/" + name;
        std::ofstream(path) << text;
        ::chmod(path.c_str(), mode);
        return path;
    }
    // The log lines since `after` that tell of a record set aside or removed.
    static int linesAbout(const std::string& path, std::uint64_t after) {
        int count = 0;
        for (const auto& entry : log::Store::shared().since(after))
            count += entry.message.find("runtime record " + path) != std::string::npos;
        return count;
    }

    std::string folder;
};

TEST_F(RuntimeRecordTest, OnlyAPrivateRegularFileOfBoundedSizeIsRead) {
    const std::string good = file("good.json", "{\"a\":1}");
    EXPECT_EQ(readRuntimeRecord(good, 64).status, RuntimeRecord::Status::found);
    EXPECT_EQ(readRuntimeRecord(good, 64).bytes, "{\"a\":1}");
    EXPECT_EQ(readRuntimeRecord(good, 7).status, RuntimeRecord::Status::found) << "exactly at the limit";

    const std::string link = folder + "/link.json";
    ASSERT_EQ(::symlink(good.c_str(), link.c_str()), 0);
    const std::string directory = folder + "/directory.json";
    ASSERT_TRUE(fs::create_directory(directory));
    // A FIFO would keep an open for reading waiting for a writer: the start would hang.
    const std::string fifo = folder + "/fifo.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        const char* what;
        std::string path;
        std::size_t limit;
        RuntimeRecord::Status expected;
    } cases[] = {
        {"missing", folder + "/missing.json", 64, RuntimeRecord::Status::missing},
        {"a link, even to a good record", link, 64, RuntimeRecord::Status::unreadable},
        {"others may write it", file("open.json", "{}", 0622), 64, RuntimeRecord::Status::unreadable},
        {"others may only read it", file("readable.json", "{}", 0644), 64, RuntimeRecord::Status::found},
        {"larger than the limit", good, 6, RuntimeRecord::Status::unreadable},
        {"a folder", directory, 64, RuntimeRecord::Status::unreadable},
        {"a FIFO", fifo, 64, RuntimeRecord::Status::unreadable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto record = readRuntimeRecord(c.path, c.limit);
        EXPECT_EQ(record.status, c.expected);
        EXPECT_EQ(record.why.empty(), c.expected != RuntimeRecord::Status::unreadable) << record.why;
        if (c.expected != RuntimeRecord::Status::found) {
            EXPECT_TRUE(record.bytes.empty());
        }
    }
}

TEST_F(RuntimeRecordTest, AnUnreadableRecordIsSetAsideOnceWithALogLine) {
    const std::string target = file("target.json", "{}");
    const std::string link = folder + "/record.json";
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    file("record.json.unreadable", "an earlier one");

    auto mark = log::Store::shared().lastSequence();
    EXPECT_TRUE(setRecordAside(link, "a link"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    EXPECT_TRUE(fs::is_symlink(link + ".unreadable")) << "the link itself is moved, over the earlier one";
    EXPECT_TRUE(fs::exists(target)) << "what it points at is left alone";
    EXPECT_EQ(linesAbout(link, mark), 1);

    // Gone already (another start took it meanwhile): nothing to do, nothing to say.
    mark = log::Store::shared().lastSequence();
    EXPECT_TRUE(setRecordAside(link, "a link"));
    EXPECT_EQ(linesAbout(link, mark), 0);
}

// Where the record cannot get the aside name it is removed instead: a record left in place
// would be read, and found wanting, at every start.
TEST_F(RuntimeRecordTest, ARecordThatCannotBeMovedAsideIsRemoved) {
    const std::string record = file("record.json", "{");
    ASSERT_TRUE(fs::create_directory(record + ".unreadable"));
    file("record.json.unreadable/keep", "x");

    const auto mark = log::Store::shared().lastSequence();
    EXPECT_TRUE(setRecordAside(record, "no record"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(record)));
    EXPECT_TRUE(fs::exists(record + ".unreadable/keep"));
    EXPECT_EQ(linesAbout(record, mark), 1);
}

} // namespace
} // namespace vistrel::os
