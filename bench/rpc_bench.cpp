// A call across processes beside a raw Unix-socket ping-pong of the same
// bytes. The program is its own local server: createObject starts it again
// with -Embedding (multithreaded, or single-threaded when
// QUELLON_BENCH_SINGLE is set in its environment).
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "platform/automation/factory.h"
#include "platform/rpc/local_server.h"
#include "platform/rpc/message_codec.h"
#include "platform/rpc/unix_socket.h"

using namespace quellon;
namespace fs = std::filesystem;

namespace {

class Adder final : public Object {
public:
    static const ClassInfo& staticClassInfo() {
        static const ClassInfo info = ClassInfo::of<Adder>("QuellonBench.Adder", "{8A3F4C21-7B6E-4D1A-9F02-3C5B7E9A0D11}")
                                          .method("add", 1, &Adder::add);
        return info;
    }
    const ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }

private:
    int32_t add(int32_t a, int32_t b) { return a + b; }
};

const ClassInfo* const classes[] = {&Adder::staticClassInfo()};

// The frame a call add(1, 2) by dispatch id puts on the wire.
std::vector<uint8_t> callFrame() {
    struct NoObjects final : rpc::Marshaler {
        rpc::WireObject marshal(const Ref<Object>&) override { return {}; }
    } none;
    Variant args[] = {Variant(1), Variant(2)};
    std::vector<uint8_t> frame;
    rpc::encodeCall(frame, {1, 1, 1, Method, false, 1, {}}, args, none);
    return frame;
}

bool readExactly(int fd, uint8_t* p, size_t n) {
    while (n > 0) {
        ssize_t r = ::read(fd, p, n);
        if (r <= 0) return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

// Each calling thread has a socket and an echo process of its own, as each
// calling thread has a lane and a serving thread of its own.
void rawPingPong(benchmark::State& state) {
    std::vector<uint8_t> frame = callFrame();
    // Allocated before the fork: the other threads may hold the allocator's locks then.
    std::vector<uint8_t> buf(frame.size());
    int sv[2];
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv);
    pid_t child = ::fork();
    if (child == 0) {
        // Only its own end: an end of another thread's pair kept open here would
        // keep that pair's echo process from seeing its end.
        ::close_range(3, static_cast<unsigned>(sv[1]) - 1, 0);
        ::close_range(static_cast<unsigned>(sv[1]) + 1, ~0U, 0);
        while (readExactly(sv[1], buf.data(), buf.size()) && rpc::sendAll(sv[1], buf)) {
        }
        ::_exit(0);
    }
    ::close(sv[1]);
    std::vector<uint8_t> back(frame.size());
    for (auto _ : state) {
        rpc::sendAll(sv[0], frame);
        if (!readExactly(sv[0], back.data(), back.size())) state.SkipWithError("echo process ended");
    }
    state.counters["bytes"] = static_cast<double>(frame.size());
    ::close(sv[0]);
    ::waitpid(child, nullptr, 0);
}

// One server object shared by the calling threads.
std::mutex adderMutex;
Ref<Object> sharedAdder;

void rpcCall(benchmark::State& state) {
    if (state.thread_index() == 0) {
        std::lock_guard lock(adderMutex);
        if (state.range(0)) ::setenv("QUELLON_BENCH_SINGLE", "1", 1);
        else ::unsetenv("QUELLON_BENCH_SINGLE");
        sharedAdder = createObject("QuellonBench.Adder");
    }
    Ref<Object> adder;
    Variant args[] = {Variant(1), Variant(2)};
    for (auto _ : state) {
        if (!adder) {
            std::lock_guard lock(adderMutex);
            adder = sharedAdder;
        }
        Variant r = adder->invoke(1, Method, args);
        benchmark::DoNotOptimize(r);
    }
    adder.reset();
    if (state.thread_index() == 0) {
        std::lock_guard lock(adderMutex);
        sharedAdder.reset();
    }
    state.SetLabel(state.range(0) ? "single-threaded server" : "multithreaded server");
}

BENCHMARK(rawPingPong)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(rpcCall)->Arg(0)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(rpcCall)->Arg(1)->Threads(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-Embedding") == 0) {
            rpc::ServerOptions options;
            options.threading = std::getenv("QUELLON_BENCH_SINGLE") ? rpc::Threading::Single : rpc::Threading::Multi;
            options.idleTimeout = std::chrono::milliseconds(500);
            return rpc::runLocalServer(argc, argv, classes, options);
        }
    }
    // A registry and runtime folder of the run's own.
    fs::path dir = fs::temp_directory_path() / ("quellon-rpc-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    ::setenv("QUELLON_REGISTRY", (dir / "bench.reg").c_str(), 1);
    ::setenv("QUELLON_RUNTIME_DIR", (dir / "run").c_str(), 1);
    registerClasses(classes, fs::read_symlink("/proc/self/exe").string(), true);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(dir);
    return 0;
}
