/*
 * Runs search_path against a made-up set of files instead of the disk. A callable object passes it
 * a callback that records each path tried and answers with the error number listed for that path,
 * so a test can check the result, the path found and the order of attempts.
 */
#include "search_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A search in which the files that exist are given, with what trying each gives.
struct search {
    explicit search(std::vector<std::pair<std::string, int>> existing = {}) : files(existing) {}

    std::vector<std::pair<std::string, int>> files;
    // Grows with every call and is never cleared, so the tests that check it make one call per
    // object.
    std::vector<std::string> tried;
    char found[PATH_MAX] = {};

    int operator()(const char *name, const std::string &path)
    {
        return search_path(name, path.c_str(), found, [this](const char *file) {
            tried.push_back(file);
            for (const auto &[each, result] : files)
                if (each == file)
                    return result;
            // A path that is not listed acts as a missing file, which lets the search move on.
            return ENOENT;
        });
    }
};

TEST(SearchPath, TriesEachDirectoryInTurnAndTakesTheFirstThatWill)
{
    search s({{"/b/game", 0}, {"/c/game", 0}});
    EXPECT_EQ(s("game", "/a:/b:/c"), 0);
    EXPECT_STREQ(s.found, "/b/game");
    EXPECT_EQ(s.tried, (std::vector<std::string>{"/a/game", "/b/game"}));
}

TEST(SearchPath, AnEmptyEntryIsTheCurrentDirectory)
{
    // The empty entry comes first, last and in the middle; /a/game is not listed, so the search
    // still reaches ./game.
    for (const char *path : {":/a", "/a:", "/a::/b"}) {
        search s({{"./game", 0}});
        EXPECT_EQ(s("game", path), 0) << path;
        EXPECT_STREQ(s.found, "./game") << path;
    }
}

TEST(SearchPath, AFileRefusedIsReportedOnlyWhenNoOtherWill)
{
    // The EACCES from /a must outlast the ENOENT that /b gives afterwards.
    search refused({{"/a/game", EACCES}});
    EXPECT_EQ(refused("game", "/a:/b"), EACCES);
    search later({{"/a/game", EACCES}, {"/b/game", 0}});
    EXPECT_EQ(later("game", "/a:/b"), 0);
    EXPECT_STREQ(later.found, "/b/game");
}

TEST(SearchPath, AnyOtherFailureOfAFileFoundEndsTheSearch)
{
    search s({{"/a/game", ENOEXEC}, {"/b/game", 0}});
    EXPECT_EQ(s("game", "/a:/b"), ENOEXEC);
    EXPECT_EQ(s.tried.size(), 1u);
}

TEST(SearchPath, ADirectoryTooLongForAFileNameIsPassedOver)
{
    // The directory alone has PATH_MAX + 1 characters, so no file name in it fits in found, and
    // the callback must never see it.
    std::string long_directory = "/" + std::string(PATH_MAX, 'd');
    search s({{"/b/game", 0}});
    EXPECT_EQ(s("game", long_directory + ":/b"), 0);
    EXPECT_STREQ(s.found, "/b/game");
    EXPECT_EQ(s.tried, std::vector<std::string>{"/b/game"});

    search none;
    EXPECT_EQ(none("game", long_directory), ENOENT);
}

TEST(SearchPath, ANameLongerThanAFileNameMayBeIsInNoDirectory)
{
    search s;
    EXPECT_EQ(s(std::string(NAME_MAX + 1, 'n').c_str(), "/a"), ENAMETOOLONG);
    EXPECT_TRUE(s.tried.empty());
}

}  // namespace
