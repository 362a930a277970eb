// Files written whole or not at all.
#include "runtime/output_file.h"

#include <gtest/gtest.h>


#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "runtime/platform.h"
#include "runtime/runtime.h"
#include "tests/support/screen_fixture.h"

namespace {

namespace fs = std::filesystem;

// A path that cannot be opened gives an empty string, because the stream fails before the first
// read.
std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The temporary stream is closed, and so flushed, at the end of the statement.
void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

class OutputFiles : public testing::Test {
protected:
    void SetUp() override {
        // Each test gets its own folder named after it, emptied first, holding one earlier
        // result.bmp that the tests check is either kept or replaced.
        dir_ = test_support::test_file_name("output_files_", "");  // tests run side by side
        fs::remove_all(dir_);
        ASSERT_TRUE(fs::create_directory(dir_));
        write(dir_ / "result.bmp", "earlier");
    }
    void TearDown() override {
        // Gives write access back to result.bmp before removal, undoing
        // AReadOnlyFileIsNotReplaced.
        fs::permissions(dir_ / "result.bmp", fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(dir_);
    }
    // The folder: each name with its bytes ("/" for a folder).
    std::map<std::string, std::string> folder() const {
        std::map<std::string, std::string> files;
        for (const auto& e : fs::directory_iterator(dir_)) {
            files[e.path().filename().string()] = e.is_directory() ? "/" : read(e.path());
        }
        return files;
    }
    std::string name(const char* file) const { return (dir_ / file).string(); }
    fs::path dir_;
};

TEST_F(OutputFiles, TheNameIsTakenOnlyByACompleteFile) {
    {
        rt::OutputFile out(name("result.bmp"));
        std::FILE* f = out.open();
        ASSERT_NE(f, nullptr);
        std::fputs("new bytes", f);
        // Flushing makes the bytes readable through the temporary name before any commit.
        std::fflush(f);
        // Until the commit the earlier file stands, and the new one lies
        // beside it under a name of its own.
        EXPECT_EQ(read(dir_ / "result.bmp"), "earlier");
        // The temporary sits in the target's own folder.
        EXPECT_EQ(fs::path(out.temporary_name()).parent_path(), dir_);
        EXPECT_EQ(read(out.temporary_name()), "new bytes");
        EXPECT_EQ(out.commit(), rt::ERR_NONE);
    }
    // After the commit the folder holds only result.bmp with the new bytes; no temporary is left
    // beside it.
    EXPECT_EQ(folder(), (std::map<std::string, std::string>{{"result.bmp", "new bytes"}}));

    // A new name is taken as well.
    rt::OutputFile fresh(name("fresh.bmp"));
    ASSERT_NE(fresh.open(), nullptr);
    EXPECT_EQ(fresh.commit(), rt::ERR_NONE);
    EXPECT_TRUE(fs::exists(dir_ / "fresh.bmp"));
}

TEST_F(OutputFiles, AFileNotCommittedLeavesTheFolderAsItWas) {
    const auto before = folder();
    {
        rt::OutputFile dropped(name("result.bmp"));
        // open's result goes straight to fputs; the previous test shows that open succeeds for
        // this name.
        std::fputs("half", dropped.open());
    }  // going out of scope
    EXPECT_EQ(folder(), before);
    rt::OutputFile discarded(name("result.bmp"));
    std::fputs("half", discarded.open());
    discarded.discard();
    EXPECT_EQ(folder(), before);
    // Opened twice: the first file goes.
    rt::OutputFile twice(name("result.bmp"));
    ASSERT_NE(twice.open(), nullptr);
    // A second open on the same object drops the first temporary, and after discard no file from
    // either open is left.
    ASSERT_NE(twice.open(), nullptr);
    twice.discard();
    EXPECT_EQ(folder(), before);
}

TEST_F(OutputFiles, ANameThatCannotBeTakenKeepsWhatHasIt) {
    ASSERT_TRUE(fs::create_directory(dir_ / "folder.bmp"));
    const auto before = folder();
    rt::OutputFile onto_folder(name("folder.bmp"));
    // open gives null both onto an existing folder and inside a missing folder; commit then
    // reports ERR_FILE_NOT_FOUND, and the folder is unchanged.
    EXPECT_EQ(onto_folder.open(), nullptr);
    EXPECT_EQ(onto_folder.commit(), rt::ERR_FILE_NOT_FOUND);
    EXPECT_EQ(folder(), before);

    rt::OutputFile nowhere(name("no such folder/result.bmp"));
    EXPECT_EQ(nowhere.open(), nullptr);
    EXPECT_EQ(nowhere.commit(), rt::ERR_FILE_NOT_FOUND);
    EXPECT_EQ(folder(), before);
}

TEST_F(OutputFiles, AReadOnlyFileIsNotReplaced) {
    // Removing every write bit makes result.bmp read-only; commit refuses with ERR_FILE_NOT_FOUND,
    // and since the folder equals its earlier state the temporary is gone as well.
    fs::permissions(dir_ / "result.bmp", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    const auto before = folder();
    rt::OutputFile out(name("result.bmp"));
    std::fputs("bytes", out.open());
    EXPECT_EQ(out.commit(), rt::ERR_FILE_NOT_FOUND);
    EXPECT_EQ(folder(), before);
}

#if !defined(_WIN32)
// Symbolic links and the /dev devices are only used outside Windows.
TEST_F(OutputFiles, LinksAreFollowedAndDevicesWrittenAsTheyAre) {
    // A link to the earlier file: the file is replaced where the link
    // leads, and the link stays a link.
    fs::create_symlink("result.bmp", dir_ / "link.bmp");
    rt::OutputFile through_link(name("link.bmp"));
    std::fputs("through the link", through_link.open());
    EXPECT_EQ(through_link.commit(), rt::ERR_NONE);
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.bmp"));
    EXPECT_EQ(read(dir_ / "result.bmp"), "through the link");
    EXPECT_EQ(folder().size(), 2u) << "nothing left beside them";

    // Devices take the bytes, or refuse them, as they are.
    rt::OutputFile null_device("/dev/null");
    std::fputs("gone", null_device.open());
    // The null device takes any bytes, so the commit succeeds.
    EXPECT_EQ(null_device.commit(), rt::ERR_NONE);
    rt::OutputFile full_device("/dev/full");
    std::fputs("no room", full_device.open());
    // /dev/full refuses writes for lack of space, which the commit reports as ERR_BAD_FILE;
    // file_kind classes it as other.
    EXPECT_EQ(full_device.commit(), rt::ERR_BAD_FILE);
    EXPECT_EQ(platform::file_kind("/dev/full"), platform::FileKind::other);
}
#endif

// file_create_new opens only when no file exists yet, so the second call gets null and the first
// bytes stay; file_remove reports true once and false when nothing is left to remove.
TEST(PlatformFiles, CreateNewNeverOpensAFileThatExists) {
    const std::string path = test_support::test_file_name("create_new_", ".bin");
    // Removes a leftover from an earlier run so the first create can succeed.
    std::remove(path.c_str());
    std::FILE* f = platform::file_create_new(path);
    ASSERT_NE(f, nullptr);
    std::fputs("first", f);
    EXPECT_TRUE(platform::file_sync(f));
    std::fclose(f);
    EXPECT_EQ(platform::file_create_new(path), nullptr);
    EXPECT_EQ(read(path), "first");
    EXPECT_TRUE(platform::file_remove(path));
    EXPECT_FALSE(platform::file_remove(path));
}

}  // namespace
