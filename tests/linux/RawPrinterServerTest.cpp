// The virtual printer's receiving end in this process: a loopback port served on a thread of
// its own, a client on the test's thread, the state and what the server reports behind hooks.

#include "RawPrinterServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using Conditions = PrinterStatus::Conditions;
using Job = RawPrinterServer::ReceivedJob;
using JobEnd = RawPrinterServer::JobEnd;

Conditions with(std::initializer_list<bool Conditions::*> flags) {
    Conditions conditions;
    for (const auto flag : flags) {
        conditions.*flag = true;
    }
    return conditions;
}

/// A server on 127.0.0.1 serving on its own thread; the state the test sets, the jobs and
/// events it reports kept for the test.
class ServedPrinter {
public:
    explicit ServedPrinter(RawPrinterSettings settings = {})
        : server_(RawPrinterServer::listen(NetworkAddress{"127.0.0.1", 0}, settings)) {
        RawPrinterServer::Hooks hooks;
        hooks.conditions = [this] {
            std::lock_guard lock(mutex_);
            return state_;
        };
        hooks.connectionEnded = [this](Job&& job) { report([&] { jobs_.push_back(job); }); };
        hooks.jobHeld = [this](std::uint64_t received) { report([&] { heldAt_ = received; }); };
        hooks.jobResumed = [this] { report([&] { ++resumed_; }); };
        hooks.finishingJob = [this] { report([&] { finishing_ = true; }); };
        thread_ = std::thread([this, hooks] { server_->serve(hooks); });
    }
    ~ServedPrinter() {
        server_->requestStop();
        server_->requestStop();
        join();
    }

    std::uint16_t port() const {
        return static_cast<std::uint16_t>(std::stoi(server_->where().substr(10)));
    }
    RawPrinterServer& server() { return *server_; }
    void setState(const Conditions& state) {
        std::lock_guard lock(mutex_);
        state_ = state;
    }
    /// Waits up to 10 s for what the server reported to satisfy `predicate`.
    template <typename Predicate> bool waitFor(Predicate predicate) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return predicate(*this); });
    }
    /// The jobs ended so far; read while waitFor holds the lock, or once the server is done.
    const std::vector<Job>& jobs() const { return jobs_; }
    std::optional<std::uint64_t> heldAt() const { return heldAt_; }
    int resumed() const { return resumed_; }
    bool finishing() const { return finishing_; }
    /// Waits for serve() to return.
    void join() {
        if (thread_.joinable()) {
            thread_.join();
        }
    }

private:
    template <typename Change> void report(Change change) {
        {
            std::lock_guard lock(mutex_);
            change();
        }
        changed_.notify_all();
    }

    std::unique_ptr<RawPrinterServer> server_;
    std::mutex mutex_;
    std::condition_variable changed_;
    Conditions state_;
    std::vector<Job> jobs_;
    std::optional<std::uint64_t> heldAt_;
    int resumed_ = 0;
    bool finishing_ = false;
    std::thread thread_;
};

class Client {
public:
    explicit Client(std::uint16_t port) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Each piece goes out as it is sent, however small.
        const int on = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    }
    ~Client() { close(); }
    void send(const Bytes& bytes) {
        EXPECT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }
    std::optional<std::uint8_t> reply() {
        pollfd ready{fd_, POLLIN, 0};
        std::uint8_t byte = 0;
        if (::poll(&ready, 1, 10000) <= 0 || ::recv(fd_, &byte, 1, 0) != 1) {
            return std::nullopt;
        }
        return byte;
    }
    void close() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

private:
    int fd_ = -1;
};

Bytes joined(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// Each request is answered at once, in the state of that moment, however the stream splits it;
// every byte, the requests too, is the job's.
TEST(RawPrinterServer, AnswersEachRequestAtOnceInTheStateOfThatMoment) {
    ServedPrinter printer;
    const Conditions states[] = {
        {},
        with({&Conditions::paperNearEnd}),
        with({&Conditions::offline, &Conditions::coverOpen}),
        with({&Conditions::offline, &Conditions::error, &Conditions::cutterError}),
    };
    Client client(printer.port());
    Bytes sent;
    for (const Conditions& state : states) {
        printer.setState(state);
        for (int n = 1; n <= 4; ++n) {
            // Split after 10 and after 10 04.
            for (const Bytes& piece : {Bytes{0x10}, Bytes{0x04}, Bytes{std::uint8_t(n)}}) {
                client.send(piece);
                sent.insert(sent.end(), piece.begin(), piece.end());
            }
            EXPECT_EQ(client.reply(), PrinterStatus::replies(state)[n - 1]) << n;
        }
    }
    printer.setState({});
    const Bytes job = {'j', 'o', 'b', 0x10, 0x04, 0x02, '\n'};
    client.send(job);
    EXPECT_EQ(client.reply(), 0x12);
    client.close();
    ASSERT_TRUE(printer.waitFor([](auto& p) { return !p.jobs().empty(); }));
    EXPECT_EQ(printer.jobs()[0].bytes, joined({sent, job}));
    EXPECT_EQ(printer.jobs()[0].statusRequests, 17u);
    EXPECT_EQ(printer.jobs()[0].end, JobEnd::closed);
}

// While the state stops printing, the printer takes status requests and answers them, and no
// more than the first other byte; the job waits, whole, until the state lets it print.
TEST(RawPrinterServer, TakesNothingButStatusRequestsWhileItCannotPrint) {
    ServedPrinter printer;
    const Conditions paperOut =
        with({&Conditions::offline, &Conditions::paperNearEnd, &Conditions::paperOut});
    printer.setState(paperOut);
    Client client(printer.port());
    const Bytes requests = joined({PrinterStatus::request(4), PrinterStatus::request(2)});
    client.send(requests);
    EXPECT_EQ(client.reply(), 0x7E);
    EXPECT_EQ(client.reply(), 0x32);
    const Bytes job(100000, 'x');
    client.send(job);
    ASSERT_TRUE(printer.waitFor([](auto& p) { return p.heldAt().has_value(); }));
    EXPECT_EQ(*printer.heldAt(), requests.size() + 1);
    printer.setState({});
    ASSERT_TRUE(printer.waitFor([](auto& p) { return p.resumed() == 1; }));
    client.close();
    ASSERT_TRUE(printer.waitFor([](auto& p) { return !p.jobs().empty(); }));
    EXPECT_EQ(printer.jobs()[0].bytes, joined({requests, job}));
}

// A stop finishes the job in progress and ends serving; a second stop, or one while the job
// waits for the printer, ends the job where it is.
TEST(RawPrinterServer, AStopFinishesTheJobInProgressAndASecondEndsIt) {
    struct Case {
        const char* name;
        int stops;
        bool held;
        JobEnd end;
        std::size_t kept; // of first, request, rest
    };
    const Bytes first(1000, 'a');
    const Bytes rest(1000, 'b');
    const Case cases[] = {
        {"one stop", 1, false, JobEnd::closed, 2003},
        {"two stops", 2, false, JobEnd::stopped, 1003},
        {"one stop while held", 1, true, JobEnd::stopped, 1004},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        ServedPrinter printer;
        Client client(printer.port());
        client.send(joined({first, PrinterStatus::request(1)}));
        ASSERT_TRUE(client.reply()); // the printer has taken what came before the request
        if (row.held) {
            printer.setState(with({&Conditions::offline}));
            client.send(rest);
            ASSERT_TRUE(printer.waitFor([](auto& p) { return p.heldAt().has_value(); }));
        }
        printer.server().requestStop();
        if (row.stops == 2) {
            ASSERT_TRUE(printer.waitFor([](auto& p) { return p.finishing(); }));
            printer.server().requestStop();
        }
        if (!row.held && row.stops == 1) {
            ASSERT_TRUE(printer.waitFor([](auto& p) { return p.finishing(); }));
            client.send(rest);
            client.close();
        }
        printer.join(); // serving has ended by itself
        ASSERT_EQ(printer.jobs().size(), 1u);
        EXPECT_EQ(printer.jobs()[0].end, row.end);
        const Bytes all = joined({first, PrinterStatus::request(1), rest});
        EXPECT_EQ(printer.jobs()[0].bytes, Bytes(all.begin(), all.begin() + row.kept));
    }
}

// Past its limit a job is taken and counted, and only its start is kept.
TEST(RawPrinterServer, KeepsAJobUpToItsLimitAndCountsTheRest) {
    RawPrinterSettings settings;
    settings.maxJobBytes = 1000;
    ServedPrinter printer(settings);
    Bytes job(5000);
    for (std::size_t i = 0; i < job.size(); ++i) {
        job[i] = static_cast<std::uint8_t>('a' + i % 26);
    }
    {
        Client client(printer.port());
        client.send(job);
    }
    ASSERT_TRUE(printer.waitFor([](auto& p) { return !p.jobs().empty(); }));
    EXPECT_EQ(printer.jobs()[0].bytes, Bytes(job.begin(), job.begin() + 1000));
    EXPECT_EQ(printer.jobs()[0].received, 5000u);
}

} // namespace
