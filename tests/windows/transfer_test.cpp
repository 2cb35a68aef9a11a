#include "tests/windows/transfer_fixture.h"

namespace launcher_download {
namespace {

using Transfer_Start = TransferTest;
using Transfer_Success = TransferTest;
using Transfer_Cache = TransferTest;

// Checks before the cache file is open

TEST_F(Transfer_Start, ASizeOutsideItsBounds_IsRefused) {
    for (const std::uint64_t size : {std::uint64_t{0}, std::uint64_t{0x80000001}, ~std::uint64_t{0}}) {
        Request request = RequestFor(L"https://host.example/x");
        request.size = size;
        ExpectRefusal(Fetch(request), L"invalid-payload");
    }
}

TEST_F(Transfer_Start, TheLargestAndSmallestSize_AreAllowed) {
    for (const std::uint64_t size : {std::uint64_t{1}, std::uint64_t{0x80000000}}) {
        Request request = RequestFor(L"http://host.example/x");
        request.size = size;
        ExpectRefusal(Fetch(request), L"https-required");
    }
}

TEST_F(Transfer_Start, AnUpperCaseDigest_IsRefused) {
    Request request = RequestFor(L"http://host.example/x");
    request.sha256 = std::wstring(64, L'A');
    ExpectRefusal(Fetch(request), L"invalid-payload");
    request.sha256 = std::wstring(64, L'a');
    ExpectRefusal(Fetch(request), L"https-required");
    request.sha256 = L"..\\" + std::wstring(61, L'a');
    ExpectRefusal(Fetch(request), L"invalid-payload");
}

TEST_F(Transfer_Start, AUrlOf8193Characters_IsRefused) {
    std::wstring url = L"http://host.example/";
    url.append(8192 - url.size(), L'x');
    ExpectRefusal(Fetch(url), L"https-required");
    ExpectRefusal(Fetch(url + L'x'), L"invalid-url");
}

TEST_F(Transfer_Start, UrlsThatMayMislead_AreRefused) {
    for (const wchar_t* url :
         {L"", L"x", L"https:", L"https://", L"https:///x", L"ftp://host/x", L"file:///C:/x",
          L"https://user@host.example/x", L"https://user:word@host.example/x", L"https://:word@host.example/x",
          L"https://host.example/x\r\nX: y", L"https://host.example/x\n", L"https://host.example/\rx",
          L"\nhttps://host.example/x", L"https://host.example:0/x"}) {
        ExpectRefusal(Fetch(url), L"invalid-url");
    }
}

TEST_F(Transfer_Start, PlainHttp_IsForTheOneLoopbackAddressOnly) {
    for (const wchar_t* url :
         {L"http://localhost/x", L"http://127.0.0.2/x", L"http://127.1/x", L"http://127.0.0.1.example/x",
          L"http://host.example/127.0.0.1", L"http://127.0.0.01/x"}) {
        ExpectRefusal(Fetch(url), L"https-required");
    }
}

TEST_F(Transfer_Start, PlainHttp_IsNeverForThePublicEntry) {
    LoopbackServer server(Whole(payload_));
    ExpectRefusal(Download(RequestFor(server.Url()), {}), L"https-required");
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(Transfer_Start, ACancelFromTheStart_TouchesNothing) {
    callbacks_.cancelled = [] { return true; };
    ExpectRefusal(Fetch(L"https://host.example/x"), L"cancelled");
    EXPECT_EQ(GetFileAttributesW((top_ / L"cache").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(Transfer_Start, TheChecks_ComeInTheirOrder) {
    callbacks_.cancelled = [] { return true; };
    Request request = RequestFor(L"http://user@host.example/x");
    request.cacheDirectory = L"relative";
    request.size = 0;
    ExpectRefusal(Fetch(request), L"invalid-payload");
    request.size = 1;
    ExpectRefusal(Fetch(request), L"invalid-url");
    request.url = L"http://host.example/x";
    ExpectRefusal(Fetch(request), L"https-required");
    request.url = L"https://host.example/x";
    ExpectRefusal(Fetch(request), L"cancelled");
    callbacks_.cancelled = {};
    ExpectRefusal(Fetch(request), L"unsafe-or-full-cache");
}

TEST_F(Transfer_Start, ACacheDirectoryThatIsAFile_IsUnsafe) {
    WriteWholeFile(top_ / L"cache", "x");
    ExpectRefusal(Fetch(L"https://host.example/x"), L"unsafe-or-full-cache");
}

TEST_F(Transfer_Start, ACacheFileHeldByAnother_IsUnavailable) {
    LeavePart(payload_);
    const platform::FileHandle holder(CreateFileW(PartPath().c_str(), GENERIC_READ,
                                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(static_cast<bool>(holder));
    ExpectRefusal(Fetch(L"https://host.example/x"), L"cache-file-unavailable");
}

TEST_F(Transfer_Start, ADirectoryInThePlaceOfACacheFile_IsUnsafe) {
    CreateDirectoryW((top_ / L"cache").c_str(), nullptr);
    ASSERT_TRUE(CreateDirectoryW(PartPath().c_str(), nullptr));
    ExpectRefusal(Fetch(L"https://host.example/x"), L"unsafe-or-full-cache");
}

TEST_F(Transfer_Start, AForeignPartInTheCache_IsUnsafe) {
    LeavePart(payload_);
    WriteWholeFile(top_ / L"cache\\foreign.part", "x");
    ExpectRefusal(Fetch(L"https://host.example/x"), L"unsafe-or-full-cache");
    EXPECT_EQ(ReadWholeFile(PartPath()), payload_);
}

TEST_F(Transfer_Start, ACacheFileWithASecondName_IsUnavailableAndLeftAlone) {
    LeavePart("precious");
    ASSERT_TRUE(CreateHardLinkW((top_ / L"second").c_str(), PartPath().c_str(), nullptr));
    ExpectRefusal(Fetch(L"https://host.example/x"), L"cache-file-unavailable");
    EXPECT_EQ(ReadWholeFile(top_ / L"second"), "precious");
}

TEST_F(Transfer_Start, AReadOnlyCacheFile_IsUnavailable) {
    LeavePart("x");
    ASSERT_TRUE(SetFileAttributesW(PartPath().c_str(), FILE_ATTRIBUTE_READONLY));
    ExpectRefusal(Fetch(L"https://host.example/x"), L"cache-file-unavailable");
}

// Success

TEST_F(Transfer_Success, AWholeBody_IsReceivedAndVerified) {
    LoopbackServer server(Whole(payload_));
    const Result result = Fetch(server.Url(L"/folder/file.bin?a=b"));
    ExpectSuccess(result);
    EXPECT_EQ(result.attempts, 1u);
    EXPECT_EQ(result.httpStatus, 200u);
    EXPECT_EQ(result.osError, 0u);
    EXPECT_EQ(Course(), (std::vector{Phase::connecting, Phase::receiving, Phase::verifying, Phase::complete}));
}

TEST_F(Transfer_Success, TheRequest_AsksForTheBytesAsTheyAre) {
    LoopbackServer server(Whole(payload_));
    ExpectSuccess(Fetch(server.Url(L"/folder/file.bin?a=b")));
    ASSERT_EQ(server.Requests().size(), 1u);
    const std::string head = server.Requests()[0];
    EXPECT_TRUE(head.starts_with("GET /folder/file.bin?a=b HTTP/1.1\r\n")) << head;
    EXPECT_NE(head.find("\r\nUser-Agent: Velmora Pine Relay Launcher\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("\r\nAccept-Encoding: identity\r\n"), std::string::npos) << head;
    EXPECT_EQ(head.find("Range"), std::string::npos) << head;
    EXPECT_EQ(head.find("Cookie"), std::string::npos) << head;
}

TEST_F(Transfer_Success, TheReports_CarryTheCounters) {
    LoopbackServer server(Whole(payload_));
    Request request = RequestFor(server.Url());
    request.backupSource = true;
    ExpectSuccess(Fetch(request));
    std::uint64_t bytes = 0;
    std::uint64_t elapsedMs = 0;
    for (const Progress& progress : reports_) {
        EXPECT_EQ(progress.total, payload_.size());
        EXPECT_EQ(progress.attempt, 1u);
        EXPECT_EQ(progress.maxAttempts, 3u);
        EXPECT_TRUE(progress.backup);
        EXPECT_FALSE(progress.restarted);
        EXPECT_FALSE(progress.slow);
        EXPECT_EQ(progress.aggregateBytes, 0u);
        EXPECT_EQ(progress.aggregateTotal, 0u);
        EXPECT_GE(progress.bytes, bytes);
        EXPECT_GE(progress.elapsedMs, elapsedMs);
        EXPECT_EQ(progress.networkBytes, progress.bytes);
        bytes = progress.bytes;
        elapsedMs = progress.elapsedMs;
    }
    EXPECT_EQ(reports_[0].bytes, 0u);
    EXPECT_EQ(reports_[0].bytesPerSecond, -1.0);
    EXPECT_EQ(reports_.back().bytes, payload_.size());
}

TEST_F(Transfer_Success, BodiesOfManySizes_ArriveWhole) {
    for (const std::size_t length : {1u, 2u, 8191u, 8192u, 8193u, 65535u, 65536u, 65537u, 300000u, 5000000u}) {
        payload_ = MakePayload(length);
        ExpectSuccess(Fetch(Whole(payload_)));
    }
}

TEST_F(Transfer_Success, ABodyWithoutAnnouncedLength_IsAccepted) {
    ExpectSuccess(Fetch(WithLength(Whole(payload_), "")));
}

TEST_F(Transfer_Success, AChunkedBody_IsAccepted) {
    LoopbackServer server([this](Exchange& exchange) {
        exchange.Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
        exchange.Send("64\r\n" + payload_.substr(0, 0x64) + "\r\n");
        exchange.Send("384\r\n" + payload_.substr(0x64) + "\r\n0\r\n\r\n");
    });
    ExpectSuccess(Fetch(server.Url()));
}

TEST_F(Transfer_Success, TheIdentityEncoding_IsAccepted) {
    ExpectSuccess(Fetch(WithHeader(Whole(payload_), "Content-Encoding: Identity")));
}

TEST_F(Transfer_Success, AWeakOrMissingTag_IsNoHindrance) {
    ExpectSuccess(Fetch(WithHeader(Whole(payload_), "ETag: W/\"v1\"")));
}

TEST_F(Transfer_Success, AnUrlWithoutPath_AsksForTheRoot) {
    LoopbackServer server(Whole(payload_));
    ExpectSuccess(Fetch(server.Url(L"")));
    EXPECT_TRUE(server.Requests()[0].starts_with("GET / HTTP/1.1\r\n")) << server.Requests()[0];
}

TEST_F(Transfer_Success, WithoutAnyCallback_TheResultIsTheSame) {
    LoopbackServer server(Whole(payload_));
    ExpectSuccess(DownloadAllowingLoopback(RequestFor(server.Url()), {}));
}

TEST_F(Transfer_Success, BytesHeldBackByTheServer_AreReportedAsTheyCome) {
    Signal firstHalfSeen;
    LoopbackServer server([&](Exchange& exchange) {
        exchange.Send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n");
        // The next chunk is reported if a delivery is due again.
        exchange.AwaitUntil([this] { return phase_ == Phase::receiving; });
        clock_.Advance(300);
        exchange.Send(payload_.substr(0, 500));
        exchange.Await(firstHalfSeen.Get());
        exchange.Send(payload_.substr(500));
    });
    callbacks_.progress = [&](const Progress& progress) {
        if (progress.bytes == 500) firstHalfSeen.Set();
    };
    ExpectSuccess(Fetch(server.Url()));
}

// The cache file

TEST_F(Transfer_Cache, ACompletePayload_IsServedWithoutNetwork) {
    LeavePart(payload_);
    LoopbackServer server(Whole(payload_));
    const Result result = Fetch(server.Url());
    ExpectSuccess(result);
    EXPECT_EQ(result.attempts, 0u);
    EXPECT_EQ(result.httpStatus, 0u);
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_EQ(Course(), (std::vector{Phase::verifying, Phase::cached}));
    for (const Progress& progress : reports_) {
        EXPECT_EQ(progress.bytes, payload_.size());
        EXPECT_EQ(progress.total, payload_.size());
        EXPECT_EQ(progress.networkBytes, 0u);
    }
}

TEST_F(Transfer_Cache, ADownloadedPayload_ServesTheNextRun) {
    LoopbackServer server(Whole(payload_));
    ExpectSuccess(Fetch(server.Url()));
    ExpectSuccess(Fetch(server.Url()));
    EXPECT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(Course(), (std::vector{Phase::verifying, Phase::cached}));
}

TEST_F(Transfer_Cache, ADamagedPayload_IsFetchedAnew) {
    std::string damaged = payload_;
    damaged[500] = static_cast<char>(damaged[500] ^ 1);
    LeavePart(damaged);
    ExpectSuccess(Fetch(Whole(payload_)));
    EXPECT_EQ(Course(),
              (std::vector{Phase::verifying, Phase::connecting, Phase::receiving, Phase::verifying, Phase::complete}));
    EXPECT_EQ(reports_[1].bytes, 0u);
}

TEST_F(Transfer_Cache, ALongerFile_IsEmptiedAndFetchedAnew) {
    LeavePart(payload_ + payload_);
    LoopbackServer server(Whole(payload_));
    ExpectSuccess(Fetch(server.Url()));
    EXPECT_EQ(Course(), (std::vector{Phase::connecting, Phase::receiving, Phase::verifying, Phase::complete}));
}

TEST_F(Transfer_Cache, APartThatNothingVouchesFor_IsDropped) {
    LeavePart(payload_.substr(0, 400));
    LoopbackServer server(Whole(payload_));
    ExpectSuccess(Fetch(server.Url()));
    EXPECT_EQ(server.Requests()[0].find("Range"), std::string::npos);
    EXPECT_EQ(reports_[0].bytes, 0u);
}

TEST_F(Transfer_Cache, APartThatNothingVouchesFor_IsGoneBeforeTheFirstByte) {
    LeavePart(payload_.substr(0, 400));
    LoopbackServer server(
        [this](Exchange& exchange) { exchange.Send(WithLength(Whole(payload_.substr(0, 100)), "")); });
    ExpectExhausted(Fetch(server.Url()));
    EXPECT_EQ(FileLength(PartPath()), 100);
}

TEST_F(Transfer_Cache, ACancelledDigest_LeavesTheCompleteFile) {
    LeavePart(payload_);
    callbacks_.cancelled = [this] { return !reports_.empty(); };
    LoopbackServer server(Whole(payload_));
    const Result result = Fetch(server.Url());
    ExpectCancelled(result);
    EXPECT_EQ(result.attempts, 0u);
    EXPECT_EQ(Course(), (std::vector{Phase::verifying, Phase::cancelled}));
    EXPECT_EQ(ReadWholeFile(PartPath()), payload_);
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(Transfer_Cache, AnOddlyWrittenDirectory_GivesANormalPath) {
    Request request = RequestFor(L"");
    LoopbackServer server(Whole(payload_));
    request.url = server.Url();
    request.cacheDirectory = top_ / L"other/..\\cache\\\\";
    ExpectSuccess(Fetch(request));
}

}  // namespace
}  // namespace launcher_download
