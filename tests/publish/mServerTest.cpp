/*
 * Checks mServer::ReturnSocketError against a table of codes. Each listed connection, HTTP and
 * filter code must give its fixed English sentence. Any other code, including zero, negatives and
 * the smallest int, must come back as its decimal number.
 */
#include "publish/mServer.h"

#include <gtest/gtest.h>

TEST(mServer, KnownCodesGiveTheirSentenceAndOthersTheirNumber)
{
    const struct
    {
        int code;
        const char *text;
    } cases[] = {
        {22, "Error 22: Could not connect to server. Check server address and try again."},
        {100, "Could not initialize drivers. Make sure Open Transport is installed and up to date."},
        {101, "Error opening connection."},
        {102, "Connection dropped."},
        {103, "Domain for address not found. Make sure your server address is correct and that you are connected "
              "to the Intenet."},
        {105, "Address in use."},
        {107, "Invalid port specified. Make sure you have the privilages to bind it."},
        {301, "The url has been moved permanently to a new location."},
        {302, "The url has been moved temporarily to a new location."},
        {403, "You do not have authorization to access this URL."},
        {404, "The requested URL could not be found."},
        {500, "Internal server error. The server encountered an unexpected condition which prevented it from "
              "fulfilling the request."},
        {10002, "Excluded by filter"},
        {104, "104"},
        {106, "106"},
        {108, "108"},
        {0, "0"},
        {-1, "-1"},
        {-2147483647 - 1, "-2147483648"},
    };
    // Each failure prints its code, so the table entry that broke is named. Expected texts pass
    // through QString::fromLatin1, so they must stay within that character set.
    for (const auto &c : cases)
        EXPECT_EQ(mServer::ReturnSocketError(c.code), QString::fromLatin1(c.text)) << c.code;
}
