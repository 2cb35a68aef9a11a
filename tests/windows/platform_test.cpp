#include <windows.h>

#include <gtest/gtest.h>
#include <shlwapi.h>

#include <iterator>
#include <string>

#include "platform/crack_url.h"
#include "platform/relative_path.h"
#include "platform/sha256.h"
#include "platform/text.h"
#include "platform/unique_handle.h"
#include "tests/support/stand_in.h"

namespace platform {
namespace {

std::optional<std::wstring> WindowsDecode(const std::string& bytes) {
    wchar_t buffer[64];
    const int length =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()), buffer, 64);
    if (length <= 0) return std::nullopt;
    return std::wstring(buffer, static_cast<std::size_t>(length));
}

TEST(Platform_Utf8, EveryTwoByteSequence_DecodesAsWindowsDoes) {
    for (unsigned value = 0; value < 0x10000; ++value) {
        const std::string bytes{static_cast<char>(value >> 8), static_cast<char>(value & 0xFF)};
        ASSERT_EQ(DecodeUtf8(bytes), WindowsDecode(bytes)) << value;
    }
}

TEST(Platform_Utf8, LongerSequences_DecodeAsWindowsDoes) {
    for (unsigned lead = 0xE0; lead <= 0xFF; ++lead) {
        for (unsigned second = 0x7E; second <= 0xC1; ++second) {
            for (const unsigned third : {0x00u, 0x7Fu, 0x80u, 0xBFu, 0xC0u}) {
                const std::string three{static_cast<char>(lead), static_cast<char>(second), static_cast<char>(third)};
                ASSERT_EQ(DecodeUtf8(three), WindowsDecode(three)) << lead << ' ' << second << ' ' << third;
                const std::string four = three + '\x81';
                ASSERT_EQ(DecodeUtf8(four), WindowsDecode(four)) << lead << ' ' << second << ' ' << third;
            }
        }
    }
}

TEST(Platform_Utf8, EveryUnit_EncodesAsWindowsDoes) {
    for (unsigned unit = 0; unit < 0x10000; ++unit) {
        const std::wstring text{static_cast<wchar_t>(unit), L'x'};
        char buffer[16];
        const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), 2, buffer, 16, nullptr, nullptr);
        ASSERT_EQ(EncodeUtf8(text), std::string(buffer, static_cast<std::size_t>(length))) << unit;
    }
}

TEST(Platform_RelativePath, AgreesWithTheRealFunction) {
    for (const wchar_t* path : {L"", L"a", L"\\a", L"/a", L"C:", L"C:a", L"C:\\a", L"a:b", L":", L"::", L"a\\b",
                                L"\\\\s\\t", L"?:x", L"..", L"日:x", L"ab:c"}) {
        EXPECT_EQ(PathIsRelative(path), PathIsRelativeW(path) != FALSE) << EncodeUtf8(path);
    }
}

TEST(Platform_CrackUrl, GivesThePiecesOfAnOrdinaryUrl) {
    UrlParts parts;
    ASSERT_TRUE(CrackUrl(L"https://host.example:444/a/b?c=d", parts));
    EXPECT_TRUE(parts.https);
    EXPECT_EQ(parts.host, L"host.example");
    EXPECT_EQ(parts.port, 444);
    EXPECT_EQ(parts.path, L"/a/b");
    EXPECT_EQ(parts.extra, L"?c=d");
}

TEST(Platform_CrackUrl, HostsThatTwoReadersSeeDifferently_AreRefused) {
    UrlParts parts;
    for (const wchar_t* url :
         {L"https://evil\\@host/x", L"https:///x", L"https://a@b@c\r\n/x", L"ftp://host/x", L"https://host:0/x", L""}) {
        EXPECT_FALSE(CrackUrl(url, parts)) << EncodeUtf8(url);
    }
    EXPECT_FALSE(CrackUrl(std::wstring(L"https://host/a\0b", 16), parts));
}

/// Whatever the system reads otherwise than the judge did is refused, piece by piece.
TEST(Platform_CrackUrl, APieceThatTheSystemReadsDifferently_IsRefused) {
    using OnCrack = test_support::StandIn<"WinHttpCrackUrl", decltype(WinHttpCrackUrl)>;
    using Change = void (*)(URL_COMPONENTSW&);
    const Change changes[] = {
        [](URL_COMPONENTSW& pieces) { pieces.nScheme = INTERNET_SCHEME_HTTP; },
        [](URL_COMPONENTSW& pieces) { pieces.dwHostNameLength -= 1; },
        [](URL_COMPONENTSW& pieces) { pieces.nPort = 443; },
        [](URL_COMPONENTSW& pieces) { pieces.dwUserNameLength -= 1; },
        [](URL_COMPONENTSW& pieces) { pieces.dwPasswordLength -= 1; },
    };
    const std::wstring url = L"https://user:word@host.example:444/a";
    UrlParts parts;
    ASSERT_TRUE(CrackUrl(url, parts));
    for (std::size_t row = 0; row < std::size(changes); ++row) {
        const OnCrack crack([&](LPCWSTR text, DWORD length, DWORD flags, LPURL_COMPONENTS pieces) {
            const BOOL good = OnCrack::Original(text, length, flags, pieces);
            changes[row](*pieces);
            return good;
        });
        EXPECT_FALSE(CrackUrl(url, parts)) << row;
    }
    const OnCrack crack([](auto...) { return FALSE; });
    EXPECT_FALSE(CrackUrl(url, parts));
}

TEST(Platform_Sha256, KnownAnswers) {
    // FIPS 180-4 example messages.
    std::wstring hex;
    ASSERT_TRUE(Sha256OfMemory("", 0, hex));
    EXPECT_EQ(hex, L"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    ASSERT_TRUE(Sha256OfMemory("abc", 3, hex));
    EXPECT_EQ(hex, L"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Platform_Sha256, PiecesGiveTheDigestOfTheWhole) {
    const std::string text = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    Sha256 digest;
    for (const char& unit : text) {
        ASSERT_TRUE(digest.Update(&unit, 1));
    }
    std::wstring hex;
    ASSERT_TRUE(digest.Finish(hex));
    EXPECT_EQ(hex, L"248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

TEST(Platform_UniqueHandle, Closing_KeepsTheLastError) {
    KernelHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(static_cast<bool>(event));
    SetLastError(4711);
    event.Reset();
    EXPECT_EQ(GetLastError(), 4711u);
    EXPECT_FALSE(static_cast<bool>(event));
}

TEST(Platform_UniqueHandle, MoveAssignment_ClosesWhatItHeld) {
    const HANDLE first = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    KernelHandle target(first);
    KernelHandle source(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    target = std::move(source);
    EXPECT_FALSE(SetEvent(first));
    EXPECT_TRUE(SetEvent(target.Get()));
}

}  // namespace
}  // namespace platform
