// The server field read into a host and a port.
#include "publish/ServerAddress.h"

#include <gtest/gtest.h>

TEST(ServerAddressTest, HostPortAndBracketedIPv6AreRead)
{
    struct Case
    {
        const char *typed;
        const char *host;
        int port;
    };
    const Case cases[] = {
        {"ftp.example.com", "ftp.example.com", 21},
        {"  ftp.example.com  ", "ftp.example.com", 21},
        {"http://ftp.example.com", "ftp.example.com", 21},
        {"ftp.example.com:2121", "ftp.example.com", 2121},
        {"HTTP://ftp.example.com:990", "ftp.example.com", 990},
        {"127.0.0.1:65535", "127.0.0.1", 65535},
        {"127.0.0.1:1", "127.0.0.1", 1},
        {"[::1]:2121", "::1", 2121},
        {"[2001:db8::1]", "2001:db8::1", 21},
        {"2001:db8::1", "2001:db8::1", 21},
        {"::1", "::1", 21},
    };
    for (const Case &c : cases) {
        // All cases share one loop, so the trace tags each failure with the text that was typed.
        SCOPED_TRACE(c.typed);
        const ServerAddress::Parsed parsed = ServerAddress::Parse(QString::fromUtf8(c.typed), 21);
        EXPECT_TRUE(parsed.ok()) << parsed.error.toStdString();
        EXPECT_EQ(parsed.host.toStdString(), c.host);
        EXPECT_EQ(parsed.port, c.port);
    }
}

// A port of "0000021" is refused although its value is 21, so the port must be plain digits from 1
// to 65535. Brackets must close and must hold an IPv6 address, not a host name or an IPv4 address.
TEST(ServerAddressTest, AMalformedAddressGetsAClearMessage)
{
    struct Case
    {
        const char *typed;
        // A fragment that the message must contain, not the whole message.
        const char *says;
    };
    const Case cases[] = {
        {"ftp.example.com:", "The port \"\" in the server"},
        {"ftp.example.com:0", "The port \"0\""},
        {"ftp.example.com:65536", "The port \"65536\""},
        {"ftp.example.com:21x", "The port \"21x\""},
        {"ftp.example.com:-21", "The port \"-21\""},
        {"ftp.example.com: 21", "The port \" 21\""},
        {"ftp.example.com:0000021", "The port \"0000021\""},
        {"[::1]:abc", "The port \"abc\""},
        {"[::1]2121", "The port \"2121\""},
        {":2121", "names no host"},
        {"[::1", "brackets hold an IPv6 address"},
        {"[ftp.example.com]:21", "brackets hold an IPv6 address"},
        {"[127.0.0.1]:21", "brackets hold an IPv6 address"},
        {"a:b:c", "in brackets"},
        {"   ", "Enter the name or address"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        const ServerAddress::Parsed parsed = ServerAddress::Parse(QString::fromUtf8(c.typed), 21);
        EXPECT_FALSE(parsed.ok());
        // On failure the host is expected to be empty, so a caller cannot go on with a half-read
        // host.
        EXPECT_TRUE(parsed.host.isEmpty());
        EXPECT_TRUE(parsed.error.contains(QString::fromUtf8(c.says))) << parsed.error.toStdString();
    }
    // The message shows what a good address looks like.
    EXPECT_TRUE(ServerAddress::Parse("ftp.example.com:99999", 21).error.contains("ftp.example.com:2121"));
}
