// The updater against a small HTTP server on loopback: what it offers, what
// it downloads, and what it refuses before anything could run.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "core/base64.h"
#include "updater/support/update_signing.h"
#include "updater/updater.h"

namespace vantor::updater {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;

// One canned answer for a path. cut_after and stall_after both send less than the Content-Length
// promises; they differ in whether the connection then closes or stays open.
struct Route {
    int status = 200;
    std::string body;
    bool ranges = true;           // answers Range with 206
    std::size_t cut_after = 0;    // closes after this many body bytes (0: never)
    std::size_t stall_after = 0;  // stops sending after this many bytes, keeps the connection
};

// One connection at a time is enough for one client.
class Server {
public:
    // Binding to port 0 lets the system choose, and getsockname reads the choice back for url().
    // The socket listens before the thread starts, so a client that connects right after
    // construction is queued rather than refused.
    Server() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        listen(fd_, 8);
        thread_ = std::thread([this] { serve(); });
    }
    // The thread can be blocked in two places, and each needs its own wake-up before the join:
    // stopping_ with the notify ends a stalled answer, and shutdown makes a waiting accept fail,
    // which ends serve().
    ~Server() {
        {
            std::lock_guard l(m_);
            stopping_ = true;
        }
        cv_.notify_all();
        shutdown(fd_, SHUT_RDWR);
        close(fd_);
        thread_.join();
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    // Replaces the whole route, so a test changes the server's behaviour between two tries of the
    // same Updater.
    void set(const std::string& path, Route r) {
        {
            std::lock_guard l(m_);
            routes_[path] = std::move(r);
        }
        cv_.notify_all();  // a stalled answer on that path ends
    }
    // Start offsets in order of arrival, as decimal text. A copy, since the server thread may
    // append at the same time.
    std::vector<std::string> ranges_asked() {
        std::lock_guard l(m_);
        return ranges_;
    }

private:
    // The next connection is accepted only after handle() returns, so a stalled answer holds up
    // every later request until its route is replaced or the server stops.
    void serve() {
        for (;;) {
            int c = accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            handle(c);
            close(c);
        }
    }
    void handle(int c) {
        std::string req;
        char buf[4096];
        // A request may arrive in pieces; the blank line marks the end of its headers. A client
        // that closes before that gets no answer.
        while (req.find("\r\n\r\n") == std::string::npos) {
            ssize_t n = recv(c, buf, sizeof buf, 0);
            if (n <= 0) return;
            req.append(buf, static_cast<std::size_t>(n));
        }
        // Skips the four characters of "GET " and stops at the next space: "GET /pkg.deb HTTP/1.1"
        // gives "/pkg.deb".
        const std::string path = req.substr(4, req.find(' ', 4) - 4);
        std::size_t from = 0;
        Route r;
        {
            // The route is copied under the lock and sent without it, so set() is not held up by a
            // slow send.
            std::lock_guard l(m_);
            auto it = routes_.find(path);
            if (it == routes_.end()) r.status = 404;
            else r = it->second;
            auto at = req.find("Range: bytes=");
            if (at != std::string::npos) {
                // The prefix is 13 characters long and stoull stops at the dash, so "Range:
                // bytes=102400-" gives 102400. It is recorded even when the route then ignores the
                // range or answers with an error.
                from = std::stoull(req.substr(at + 13));
                ranges_.push_back(std::to_string(from));
            }
        }
        std::string head;
        std::string body = r.body;
        // With the fixture's package of 307203 bytes and from = 102400, the header reads "bytes
        // 102400-307202/307203" and 204803 bytes remain to send. If one of the conditions fails,
        // the route's own status goes out with the whole body.
        if (r.status == 200 && from > 0 && r.ranges && from < body.size()) {
            head = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(from) + "-" +
                   std::to_string(body.size() - 1) + "/" + std::to_string(body.size()) + "\r\n";
            body = body.substr(from);
        } else {
            head = "HTTP/1.1 " + std::to_string(r.status) + " X\r\n";
        }
        // Announces the full length even when the body is about to be cut, which is how the client
        // can tell that bytes are missing.
        head += "Content-Length: " + std::to_string(r.status == 204 ? 0 : body.size()) + "\r\nConnection: close\r\n\r\n";
        send(c, head.data(), head.size(), MSG_NOSIGNAL);
        if (r.status == 204) return;
        // Both limits count from the start of what is sent now, after a range has been taken off,
        // not from the start of the package.
        std::size_t limit = body.size();
        if (r.cut_after) limit = std::min(limit, r.cut_after);
        if (r.stall_after) limit = std::min(limit, r.stall_after);
        send(c, body.data(), limit, MSG_NOSIGNAL);
        if (r.stall_after) {
            std::unique_lock l(m_);
            // Looks the route up again instead of using the copy r, so a set() with a route that
            // does not stall ends the wait, and the connection then closes.
            cv_.wait(l, [&] { return stopping_ || !routes_[path].stall_after; });
        }
    }

    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::mutex m_;
    std::condition_variable cv_;
    bool stopping_ = false;
    std::map<std::string, Route> routes_;
    std::vector<std::string> ranges_;
};

// A server that offers a signed 0.1.1 to a program at 0.1.0, with a package that fits the
// manifest. Each test replaces only the route it is about.
struct Fixture : ::testing::Test {
    // Process id and test name keep tests that run side by side out of each other's folder.
    fs::path dir = fs::temp_directory_path() / ("vantor-update-" + std::to_string(getpid()) + "-" +
                                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    Server server;
    crypto::Ed25519KeyPair key = update_key(3);
    std::string package = std::string(300 * 1024, 'p') + "end";
    std::vector<std::string> logged;

    void SetUp() override {
        // Clears what an earlier process with the same id may have left. The folder is not created
        // here; files() gives an empty list while it is missing.
        fs::remove_all(dir);
        server.set("/pkg.deb", Route{200, package});
        offer(manifest_json("0.1.1", server.url("/pkg.deb"), package.size(), sha_of(package)));
    }
    void TearDown() override { fs::remove_all(dir); }

    static std::string sha_of(const std::string& s) { return hex_lower(crypto::sha256(as_bytes(s))); }
    void offer(const Json& manifest) { server.set("/updater/linux/x86_64/0.1.0", Route{200, signed_answer(key, manifest)}); }

    // Every call gives a new Updater on the same folder, so what one run leaves for the next can
    // only pass through that folder. The log callback holds this fixture, which must outlive the
    // Updater. The short idle timeout keeps the stalled download test quick.
    Updater make(std::string public_key = "") {
        UpdaterConfig c;
        c.endpoint = server.url("/updater/{{target}}/{{arch}}/{{current_version}}");
        c.public_key = public_key.empty() ? key_text(key) : public_key;
        c.product = "vantor";
        c.target = "linux";
        c.arch = "x86_64";
        c.current_version = "0.1.0";
        c.folder = dir;
        c.log = [this](std::string_view t) { logged.emplace_back(t); };
        c.connect_timeout = std::chrono::seconds(5);
        c.idle_timeout = std::chrono::seconds(3);
        return Updater(std::move(c));
    }
    std::vector<fs::path> files() const {
        std::vector<fs::path> out;
        std::error_code ec;
        for (auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename());
        return out;
    }
    bool has_package() const {
        for (auto& f : files())
            if (f.extension() == ".deb") return true;
        return false;
    }
    bool has_part() const {
        for (auto& f : files())
            if (f.extension() == Updater::kPartSuffix) return true;
        return false;
    }
};

TEST_F(Fixture, OffForAPlaceholderKeyOrANonHttpEndpoint) {
    EXPECT_FALSE(make("REPLACE_WITH_UPDATER_PUBLIC_KEY").enabled());
    // An Ed25519 public key has 32 bytes, so 31 is valid base64 of the wrong length.
    EXPECT_FALSE(make(base64_encode(Bytes(31, 1))).enabled());
    EXPECT_TRUE(make().enabled());
    EXPECT_EQ(make().endpoint_url(), server.url("/updater/linux/x86_64/0.1.0"));
}

// fetch() works on what check() offered, hence the order here and in the other tests.
TEST_F(Fixture, OffersDownloadsAndChecksTheSignedPackage) {
    Updater u = make();
    auto offered = u.check();
    ASSERT_TRUE(offered);
    EXPECT_EQ(offered->version.text(), "0.1.1");
    std::vector<Progress> seen;
    auto path = u.fetch([&](const Progress& p) { seen.push_back(p); });
    ASSERT_TRUE(path) << path.error();
    std::ifstream in(*path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), package);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().received, package.size());
    EXPECT_EQ(seen.back().total, package.size());
    // The download folder must give no permission to group or others.
    EXPECT_EQ(fs::status(dir).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
}

// A 204 is a normal answer, not a failure: nothing may be logged, and a fetch afterwards reports
// that there is no new version to install.
TEST_F(Fixture, NothingOfferedIsNothingToInstall) {
    server.set("/updater/linux/x86_64/0.1.0", Route{204, ""});
    Updater u = make();
    EXPECT_FALSE(u.check());
    EXPECT_TRUE(logged.empty());
    auto path = u.fetch({});
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error(), "没有可安装的新版本");
}

TEST_F(Fixture, RefusedChecksAreLoggedOnlyAndOfferNothing) {
    struct Case {
        const char* what;
        Route answer;
    } cases[] = {
        {"another key", Route{200, signed_answer(update_key(9), manifest_json("0.1.1", "http://x/p", 1, std::string(64, 'a')))}},
        {"a downgrade", Route{200, signed_answer(key, manifest_json("0.0.9", "http://x/p", 1, std::string(64, 'a')))}},
        {"oversized", Route{200, std::string(kMaxManifestBytes + 10, ' ')}},
        {"a server error", Route{500, "oops"}},
    };
    // The downgrade is signed with the right key, so only its version can get it refused. The log
    // is emptied for each case, so the single line counted comes from that check.
    for (const auto& c : cases) {
        server.set("/updater/linux/x86_64/0.1.0", c.answer);
        logged.clear();
        Updater u = make();
        EXPECT_FALSE(u.check()) << c.what;
        ASSERT_EQ(logged.size(), 1u) << c.what;
        EXPECT_TRUE(logged[0].starts_with("更新检查")) << logged[0];
        EXPECT_FALSE(u.fetch({})) << c.what;
    }
}

// 0.1.1 is still newer than the running 0.1.0, so only the memory of 0.1.2 can refuse it. The two
// checks use separate Updater objects, so that memory has to outlive the first one.
TEST_F(Fixture, AnOlderManifestIsRefusedOnceANewerWasOffered) {
    offer(manifest_json("0.1.2", server.url("/pkg.deb"), package.size(), sha_of(package)));
    ASSERT_TRUE(make().check());
    offer(manifest_json("0.1.1", server.url("/pkg.deb"), package.size(), sha_of(package)));
    EXPECT_FALSE(make().check());  // a new run of the program too
    ASSERT_FALSE(logged.empty());
    EXPECT_NE(logged.back().find("低于已见过的 0.1.2"), std::string::npos) << logged.back();
}

// The changed package keeps its length of 307203 bytes, so the size cannot give it away and the
// digest has to. The longer one is a single byte over.
TEST_F(Fixture, AChangedOrTruncatedPackageIsNeverHandedOut) {
    struct Case {
        const char* what;
        Route served;
        const char* error;
        bool part_kept;  // only what can still be completed stays for the next try
    } cases[] = {
        {"changed bytes", Route{200, std::string(package.size() - 3, 'p') + "END"}, "SHA-256 不符", false},
        {"longer than signed", Route{200, package + "x"}, "大小不符", false},
        {"cut short and closed", Route{200, package, true, 1000}, "下载中断", true},
        {"an error page", Route{404, "no"}, "HTTP 404", false},
    };
    for (const auto& c : cases) {
        // Removes any part of the previous case, which would otherwise turn the next download into
        // a resumed one.
        fs::remove_all(dir);
        server.set("/pkg.deb", c.served);
        Updater u = make();
        ASSERT_TRUE(u.check());
        auto path = u.fetch({});
        ASSERT_FALSE(path) << c.what;
        EXPECT_NE(path.error().find(c.error), std::string::npos) << c.what << ": " << path.error();
        EXPECT_FALSE(has_package()) << c.what;
        EXPECT_EQ(has_part(), c.part_kept) << c.what;
    }
}

TEST_F(Fixture, AServerThatStopsAnsweringEndsTheWaitAndTheDownloadResumes) {
    // Sends 102400 bytes and then goes quiet with the connection open, so the idle timeout has to
    // end the first fetch.
    server.set("/pkg.deb", Route{200, package, true, 0, 100 * 1024});
    Updater u = make();
    ASSERT_TRUE(u.check());
    auto first = u.fetch({});
    ASSERT_FALSE(first);
    EXPECT_NE(first.error().find("可稍后继续"), std::string::npos) << first.error();
    EXPECT_FALSE(has_package());

    // Also releases the server thread from the stalled answer; until then it could not accept the
    // second download.
    server.set("/pkg.deb", Route{200, package});
    std::vector<Progress> seen;
    auto second = u.fetch([&](const Progress& p) { seen.push_back(p); });
    ASSERT_TRUE(second) << second.error();
    ASSERT_FALSE(server.ranges_asked().empty());
    EXPECT_EQ(server.ranges_asked().back(), std::to_string(100 * 1024));
    EXPECT_EQ(seen.front().received, 100u * 1024);  // counted from where it left off
}

// Three tries: the first leaves a part of 51200 bytes, the second asks to continue it and gets
// 416, the third must start from zero. Only the second sends a range, hence exactly one recorded.
TEST_F(Fixture, APartTheServerWillNotContinueIsDroppedAndTheNextTryStartsOver) {
    server.set("/pkg.deb", Route{200, package, true, 50 * 1024});
    Updater u = make();
    ASSERT_TRUE(u.check());
    ASSERT_FALSE(u.fetch({}));
    server.set("/pkg.deb", Route{416, ""});
    auto refused = u.fetch({});
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("HTTP 416"), std::string::npos) << refused.error();
    server.set("/pkg.deb", Route{200, package});
    auto path = u.fetch({});
    ASSERT_TRUE(path) << path.error();
    EXPECT_TRUE(server.ranges_asked().size() == 1) << "the last try asked for no range";
}

TEST_F(Fixture, AServerThatIgnoresTheRangeStartsOver) {
    server.set("/pkg.deb", Route{200, package, true, 50 * 1024});
    Updater u = make();
    ASSERT_TRUE(u.check());
    ASSERT_FALSE(u.fetch({}));
    // Answers the range request with 200 and the whole package. Appending that to the part would
    // give 51200 + 307203 = 358403 bytes, which the size check at the end would show.
    server.set("/pkg.deb", Route{200, package, false});
    auto path = u.fetch({});
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(fs::file_size(*path), package.size());
}

}  // namespace
}  // namespace vantor::updater
