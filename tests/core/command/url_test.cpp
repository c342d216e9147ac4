/*
 * Feeds whole URLs to the parser and checks the parts it returns, then a list of malformed ones
 * that must give no result at all.
 */
#include <gtest/gtest.h>

#include "core/command/url.hpp"

using vistrel::Url;

TEST(Url, SplitsSchemeHostPathAndQuery) {
    // Pairs are split before percent escapes are decoded, so %3D ends up inside the value "a=b".
    // "mute" has no value, while "x=" has an empty one.
    auto url = Url::parse("vistrel://display/set?brightness=0.3&mute&x=&%74oken=a%3Db");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme, "vistrel");
    EXPECT_EQ(url->host, "display");
    EXPECT_EQ(url->path, "/set");
    EXPECT_EQ(url->pathComponents, std::vector<std::string>{"set"});
    std::vector<Url::QueryItem> items{{"brightness", "0.3"}, {"mute", std::nullopt}, {"x", ""}, {"token", "a=b"}};
    EXPECT_EQ(url->queryItems, items);

    auto http = Url::parse("http://user@localhost:8080/display/get?a+b=c+d");
    ASSERT_TRUE(http);
    EXPECT_EQ(http->host, "localhost");
    EXPECT_EQ(http->path, "/display/get");
    // A plus sign stays a plus; it is not read as a space.
    EXPECT_EQ(http->queryItems.front().name, "a+b");

    auto relative = Url::parse("/display/get");
    ASSERT_TRUE(relative);
    EXPECT_FALSE(relative->scheme);
    EXPECT_FALSE(relative->host);
}

TEST(Url, RefusesWhatItCannotRead) {
    // %ff is a well-formed escape, but the byte it yields cannot occur in UTF-8.
    for (const char* bad : {"http://localhost/a b", "http://localhost/%", "http://localhost/%zz", "http://localhost/?a=%",
                            "http://localhost/%ff", "http://localhost:80x/", "vistrel://display/\x01"})
        EXPECT_FALSE(Url::parse(bad)) << bad;
}
