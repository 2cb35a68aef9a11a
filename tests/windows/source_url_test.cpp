#include "download/source_url.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/text.h"
#include "product/locations.h"

namespace launcher_download {
namespace {

std::string EndpointOf(const std::wstring& url, bool allowLoopback = false) {
    SourceUrl source;
    const wchar_t* refusal = ReadSourceUrl(url, allowLoopback, source);
    return refusal ? platform::EncodeUtf8(refusal) : source.endpoint;
}

std::wstring UpperCase(std::wstring text) {
    for (wchar_t& unit : text) {
        if (unit >= L'a' && unit <= L'z') unit = static_cast<wchar_t>(unit - L'a' + L'A');
    }
    return text;
}

TEST(SourceUrl, TheEndpoint_IsToldByTheHostAlone) {
    const std::wstring primary(product::kPrimaryReleaseHost);
    const std::wstring backup(product::kBackupHost);
    EXPECT_EQ(EndpointOf(L"https://" + primary + L"/x"), "github");
    EXPECT_EQ(EndpointOf(L"HTTPS://" + UpperCase(primary) + L":444/x"), "github");
    EXPECT_EQ(EndpointOf(L"https://" + backup + L"/x"), "r2");
    EXPECT_EQ(EndpointOf(L"https://" + UpperCase(backup)), "r2");
    EXPECT_EQ(EndpointOf(L"https://host.example/" + primary + L"?" + backup), "other-https");
    EXPECT_EQ(EndpointOf(L"https://x" + primary + L"/x"), "other-https");
    EXPECT_EQ(EndpointOf(L"https://" + primary + L".example/x"), "other-https");
    EXPECT_EQ(EndpointOf(L"https://127.0.0.1/x", true), "other-https");
    EXPECT_EQ(EndpointOf(L"http://127.0.0.1:8080/x", true), "test-loopback");
    EXPECT_EQ(EndpointOf(L"http://127.0.0.1:8080/x"), "https-required");
}

TEST(SourceUrl, ALoopbackConnection_IsTheOnlyOneWithoutTls) {
    SourceUrl source;
    ASSERT_EQ(ReadSourceUrl(L"http://127.0.0.1:8080/x", true, source), nullptr);
    EXPECT_TRUE(source.loopback);
    ASSERT_EQ(ReadSourceUrl(L"https://127.0.0.1:8080/x", true, source), nullptr);
    EXPECT_FALSE(source.loopback);
    ASSERT_EQ(ReadSourceUrl(L"https://host.example/x", true, source), nullptr);
    EXPECT_FALSE(source.loopback);
}

TEST(SourceUrl, EachPartOfUserInformation_IsRefused) {
    for (const wchar_t* url : {L"https://user@host.example/x", L"https://:word@host.example/x",
                               L"https://user:word@host.example/x", L"http://user@127.0.0.1/x"}) {
        EXPECT_EQ(EndpointOf(url, true), "invalid-url") << platform::EncodeUtf8(url);
    }
}

}  // namespace
}  // namespace launcher_download
