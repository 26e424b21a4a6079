// The reader service's rules on their own: the configuration file, the
// Host and Origin checks before any upgrade, and the page's requests.
#include <gtest/gtest.h>

#include "access_rules.h"
#include "photo_encoding.h"
#include "protocol.h"
#include "reader_dravik.h"
#include "service_config.h"
#include "web_content.h"

namespace {

using service::CheckOrigin;
using service::Config;
using service::OriginVerdict;

// Scheme and host are lowered and a scheme's own default port is dropped: 80 goes from http and
// 443 from https, while 8443 stays. Even a lone trailing "/" is a path and is refused, since an
// origin has none.
TEST(OriginText, NormalisedAsBrowsersSendItAndNothingElseTaken) {
    struct Case {
        const char *text;
        const char *normal;  // nullptr: refused
    } cases[] = {
        {"https://Desk.Example.org", "https://desk.example.org"},
        {"HTTP://localhost:8080", "http://localhost:8080"},
        {"http://example.org:80", "http://example.org"},
        {"https://example.org:443", "https://example.org"},
        {"https://example.org:8443", "https://example.org:8443"},
        {"http://[::1]:9000", "http://[::1]:9000"},
        {"null", "null"},
        {"*", nullptr},
        {"https://*.example.org", nullptr},
        {"https://example.org/", nullptr},
        {"https://example.org/desk", nullptr},
        {"https://user@example.org", nullptr},
        {"ftp://example.org", nullptr},
        {"example.org", nullptr},
        {"https://example.org:99999", nullptr},
        {"https://exa mple.org", nullptr},
        {"https://", nullptr},
        {"", nullptr},
    };
    for (const Case &c : cases) {
        std::string normal, why;
        const bool ok = service::NormaliseOrigin(c.text, normal, why);
        EXPECT_EQ(ok, c.normal != nullptr) << c.text;
        // The guard on c.normal keeps a null pointer out of the string comparison when an origin
        // is taken that should have been refused; the check above has already reported that case.
        if (ok && c.normal) {
            EXPECT_EQ(normal, c.normal) << c.text;
        }
        // A refusal has to come with a reason.
        if (!ok) {
            EXPECT_FALSE(why.empty()) << c.text;
        }
    }
}

TEST(HostHeader, OnlyLoopbackNamesWithTheServicePort) {
    struct Case {
        const char *host;
        int port;
        bool allowed;
    } cases[] = {
        {"127.0.0.1:47811", 47811, true},  {"LOCALHOST:47811", 47811, true}, {"[::1]:47811", 47811, true},
        {"127.0.0.1:47812", 47811, false}, {"127.0.0.1", 47811, false},      {"evil.example:47811", 47811, false},
        {"localhost.evil.example:47811", 47811, false},                      {"127.0.0.2:47811", 47811, false},
        {"", 47811, false},                {"127.0.0.1", 80, true},          {"localhost:80", 80, true},
    };
    for (const Case &c : cases) EXPECT_EQ(service::HostAllowed(c.host, c.port), c.allowed) << c.host << " " << c.port;
}

// The service's own page is allowed under its three loopback names without being listed, but only
// with the configured port: 47811 passes and 47812 does not. A listed origin is compared whole
// after normalising, so DESK matches desk, while http in place of https, or a longer host that
// starts with the listed one, is NotOnList. Malformed is kept for text that is no origin at all,
// such as one with a path.
TEST(OriginCheck, OwnPageAlwaysListedOnesOnlyNullAndNoneOnlyWhenConfigured) {
    Config config;
    // Set before parsing, because the text below names no port and the own-page cases depend on
    // this one.
    config.port = 47811;
    std::string error;
    ASSERT_TRUE(service::ParseConfig("test", R"({"allowedOrigins": ["https://desk.example.org"]})", config, error))
        << error;
    struct Case {
        bool has;
        const char *origin;
        OriginVerdict verdict;
    } cases[] = {
        {true, "http://127.0.0.1:47811", OriginVerdict::Allowed},
        {true, "http://localhost:47811", OriginVerdict::Allowed},
        {true, "http://[::1]:47811", OriginVerdict::Allowed},
        {true, "https://desk.example.org", OriginVerdict::Allowed},
        {true, "https://DESK.example.org", OriginVerdict::Allowed},
        {true, "http://desk.example.org", OriginVerdict::NotOnList},
        {true, "https://desk.example.org.evil.example", OriginVerdict::NotOnList},
        {true, "http://127.0.0.1:47812", OriginVerdict::NotOnList},
        {true, "null", OriginVerdict::NotOnList},
        {true, "https://desk.example.org/x", OriginVerdict::Malformed},
        {false, "", OriginVerdict::Missing},
    };
    for (const Case &c : cases) EXPECT_EQ(CheckOrigin(c.has, c.origin, config), c.verdict) << c.origin;

    // Parsed into the same config on purpose: the new list must replace the old one, not add to
    // it, which the last check shows by finding the desk origin no longer allowed.
    ASSERT_TRUE(service::ParseConfig("test", R"({"allowedOrigins": ["null"], "allowWithoutOrigin": true})", config,
                                     error));
    EXPECT_EQ(CheckOrigin(true, "null", config), OriginVerdict::Allowed);
    // A missing Origin header is governed by allowWithoutOrigin, apart from the "null" entry,
    // which covers a header that is present with that text.
    EXPECT_EQ(CheckOrigin(false, "", config), OriginVerdict::Allowed);
    EXPECT_EQ(CheckOrigin(true, "https://desk.example.org", config), OriginVerdict::NotOnList);
}

// First a file with both comment styles is read, then each faulty one must be refused with a
// message that names the mistake. An unknown key is an error, also inside "log", so that a slip
// such as "prot" is reported instead of leaving the default port in use.
TEST(ConfigFile, CommentsAllowedAndEveryMistakeNamed) {
    Config config;
    std::string error;
    ASSERT_TRUE(service::ParseConfig("c", "// a comment\n{ /* port */ \"port\": 5000, \"maxPages\": 4,\n"
                                          "\"log\": {\"file\": \"x.log\", \"maxBytes\": 8192, \"keep\": 2}}",
                                     config, error))
        << error;
    EXPECT_EQ(config.port, 5000);
    EXPECT_EQ(config.maxPages, 4);
    EXPECT_EQ(config.log.file, "x.log");
    EXPECT_EQ(config.log.keep, 2);

    struct Case {
        const char *text;
        const char *named;  // what the message must say
    } cases[] = {
        {R"({"allowedOrigins": ["*"]})", "wildcard"},
        {R"({"allowedOrigins": ["https://*.example.org"]})", "wildcard"},
        {R"({"allowedOrigins": "https://example.org"})", "list"},
        {R"({"address": "0.0.0.0"})", "127.0.0.1 and [::1] only"},
        {R"({"listen": "192.168.1.5"})", "127.0.0.1 and [::1] only"},
        {R"({"prot": 5000})", "\"prot\""},
        {R"({"port": 0})", "port"},
        {R"({"port": "5000"})", "port"},
        {R"({"maxPages": 0})", "maxPages"},
        {R"({"maxMessageBytes": 100000000})", "maxMessageBytes"},
        {R"({"log": {"path": "x"}})", "\"path\""},
        {"{\"port\": 5000,}", "not a valid"},
        {"[1, 2]", "one object"},
    };
    for (const Case &c : cases) {
        Config before;
        // A value none of the cases contains, so that any write to the config by a refused file
        // shows. The trailing comma case has a valid port 5000 before its error, and 1234 must
        // still be there afterwards.
        before.port = 1234;
        EXPECT_FALSE(service::ParseConfig("cfg.json", c.text, before, error)) << c.text;
        EXPECT_NE(error.find(c.named), std::string::npos) << c.text << " -> " << error;
        // rfind with position 0 can match only at the start, so this asks that the message begins
        // with the file's name.
        EXPECT_EQ(error.rfind("cfg.json: ", 0), 0u) << error;
        EXPECT_EQ(before.port, 1234) << "a refused file changes nothing: " << c.text;
    }
}

// Garbage is text that is not a JSON object with a string "type"; Refused is a request whose type
// can be read but which cannot be taken as it stands. So a type of 7 is Garbage, and "explode" is
// Refused as unknown. One bad entry refuses a whole list: "coins" beside "cards" is a bad-request.
TEST(PageRequests, GarbageRefusedAndKnownOnesTaken) {
    struct Case {
        const char *text;
        service::ParseOutcome outcome;
        const char *code;
    } cases[] = {
        {"not json", service::ParseOutcome::Garbage, "bad-message"},
        {"[1,2]", service::ParseOutcome::Garbage, "bad-message"},
        {R"({"what": "cards"})", service::ParseOutcome::Garbage, "bad-message"},
        {R"({"type": 7})", service::ParseOutcome::Garbage, "bad-message"},
        {R"({"type": "explode"})", service::ParseOutcome::Refused, "unknown-request"},
        {R"({"type": "start"})", service::ParseOutcome::Refused, "bad-request"},
        {R"({"type": "start", "what": ["cards", "coins"]})", service::ParseOutcome::Refused, "bad-request"},
        {R"({"type": "hello", "protocol": 2})", service::ParseOutcome::Refused, "unsupported-protocol"},
        {R"({"type": "hello", "photo": {"format": "gif"}})", service::ParseOutcome::Refused, "bad-request"},
        {R"({"type": "start", "what": ["cards", "idcards"], "id": 3})", service::ParseOutcome::Ok, ""},
        {R"({"type": "hello", "protocol": 1, "photo": {"format": "bmp", "delivery": "url"}})",
         service::ParseOutcome::Ok, ""},
    };
    for (const Case &c : cases) {
        // Fresh for each case, so that nothing left by an earlier one can make a later check pass;
        // an accepted request must leave the code empty.
        service::Request r;
        std::string code, message;
        EXPECT_EQ(service::ParseRequest(c.text, r, code, message), c.outcome) << c.text;
        EXPECT_EQ(code, c.code) << c.text;
    }
    service::Request r;
    std::string code, message;
    // The loop checks only outcomes, so the photo choices are read back here. This hello names no
    // protocol and is still accepted.
    ASSERT_EQ(service::ParseRequest(R"({"type": "hello", "photo": {"format": "bmp", "delivery": "url"}})", r, code,
                                    message),
              service::ParseOutcome::Ok);
    EXPECT_EQ(r.format, service::PhotoFormat::Bmp);
    EXPECT_EQ(r.delivery, service::PhotoDelivery::Url);
}

// The lengths 0 to 6 go through each padding twice. For "f", 0x66, the first six bits are 25, Z,
// and the other two filled with zeros are 32, g, giving "Zg==". The bytes ff fe 00 cover "/" and a
// zero byte, which the explicit length 3 keeps in the string.
TEST(PhotoText, Base64OfEveryLengthAndTheFileSplicedIntoItsMessage) {
    struct Case {
        std::string bytes;
        const char *base64;
    } cases[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {std::string("\xff\xfe\0", 3), "//4A"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(service::Base64(std::vector<unsigned char>(c.bytes.begin(), c.bytes.end())), c.base64) << c.base64;
    }

    // A card whose texts hold what the photo's place looks like stays as it was.
    hub::CardEvent card;
    card.kind = hub::Kind::IdCard;
    card.sequence = 9;
    // In the serialised message the quotes of this name are escaped, which is what tells it from
    // the photo's real, unescaped place.
    card.fields[IDCARD_NAME] = R"(张"base64":"")";
    host::PhotoPixels photo;
    photo.width = 2;
    photo.height = 1;
    nlohmann::json m = service::IdCardJson(card, nullptr);
    m["photo"] = service::PhotoJsonInline(service::PhotoFormat::Png, photo);
    // Parsing the result again proves that the message is still valid JSON after the splice, and
    // that the fields around the photo came through unchanged.
    const nlohmann::json back = nlohmann::json::parse(service::TextWithBase64(m, "iVBORw0K+/=="));
    EXPECT_EQ(back["photo"]["base64"], "iVBORw0K+/==");
    EXPECT_EQ(back["photo"]["width"], 2);
    EXPECT_EQ(back["fields"]["name"], R"(张"base64":"")");
    EXPECT_EQ(back["seq"], 9);
    EXPECT_EQ(back["type"], "idcard");
}

TEST(WebFiles, TheClientsDefaultIsTheServicesDefaultPort) {
    const service::WebFile *client = service::FindWebFile("/reader-client.js");
    // Has to stop the test here, as the next line reads through the pointer.
    ASSERT_NE(client, nullptr);
    // Built from pointer and size, so the embedded file needs no terminating zero.
    const std::string text(reinterpret_cast<const char *>(client->data), client->size);
    // The "/'" after the number closes it off, so a port that merely starts with the same digits
    // does not match.
    EXPECT_NE(text.find("DEFAULT_URL = 'ws://127.0.0.1:" + std::to_string(service::kDefaultPort) + "/'"),
              std::string::npos);
}

}  // namespace
