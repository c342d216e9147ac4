/*
 * Finds the default sink, the port it plays through and, where the sink belongs to a card, the
 * product name the card gives for that port, then turns these facts into a transport and a name.
 * The questions run in turn over one connection because each needs the answer before it: the
 * server gives the sink's name, the sink gives the card index and port name. libpulse is reached
 * through a table of function pointers filled at run time. Its callbacks only fill local answer
 * structs, while Session turns the main loop by hand until they are done or the shared deadline
 * passes.
 */
#include "os/audio/pulse_audio_output.hpp"

#include <dlfcn.h>

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/proplist.h>

#include <memory>

namespace vistrel::os {

namespace {

// The library's name as its runtime package installs it (the versioned name).
constexpr const char* kPulseLibrary = "libpulse.so.0";

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// The sound server's client library is opened on the first question, not at start: with
// its codec libraries it is a tenth of what the program maps and binds before main(), and
// most runs never ask. Resolved once for the process (thread-safe); a missing library or
// function answers "unavailable".
struct PulseLibrary {
// One list produces both the pointers and their lookups, so a function added here is declared and
// checked together. Anything called through the table has to be listed.
#define VISTREL_PULSE_FUNCTIONS(X)                                                                                      \
    X(pa_mainloop_new) X(pa_mainloop_get_api) X(pa_mainloop_free) X(pa_mainloop_prepare) X(pa_mainloop_poll)           \
    X(pa_mainloop_dispatch) X(pa_context_new) X(pa_context_connect) X(pa_context_disconnect) X(pa_context_unref)       \
    X(pa_context_get_state) X(pa_operation_get_state) X(pa_operation_cancel) X(pa_operation_unref)                     \
    X(pa_context_get_server_info) X(pa_context_get_sink_info_by_name) X(pa_context_get_card_info_by_index)             \
    X(pa_proplist_gets)
// The leading :: names the header's function rather than the member being declared, so the pointer
// gets exactly that signature. decltype does not evaluate it, so no link to the library is needed.
#define VISTREL_PULSE_MEMBER(name) decltype(&::name) name = nullptr;
    VISTREL_PULSE_FUNCTIONS(VISTREL_PULSE_MEMBER)
#undef VISTREL_PULSE_MEMBER

    // Null when the library or one of its functions is missing.
    static const PulseLibrary* get() {
        // A failed load is remembered too: the null stays until the process ends, so a library
        // installed meanwhile is not noticed.
        static const std::unique_ptr<PulseLibrary> library = load();
        return library.get();
    }

private:
    static std::unique_ptr<PulseLibrary> load() {
        // RTLD_NOW makes an unresolvable symbol fail here instead of in a later call, and
        // RTLD_LOCAL keeps the library's symbols from resolving those of libraries loaded
        // afterwards.
        void* handle = ::dlopen(kPulseLibrary, RTLD_NOW | RTLD_LOCAL);
        if (!handle) return nullptr;
        auto library = std::make_unique<PulseLibrary>();
        bool complete = true;
// Relies on the locals library, handle and complete. One missing function leaves complete false,
// and load() then returns no table at all, so callers need not test single pointers.
#define VISTREL_PULSE_RESOLVE(name)                                                                                     \
    library->name = reinterpret_cast<decltype(&::name)>(::dlsym(handle, #name));                                       \
    complete = complete && library->name;
        VISTREL_PULSE_FUNCTIONS(VISTREL_PULSE_RESOLVE)
#undef VISTREL_PULSE_RESOLVE
        // The library stays open for the process: its functions may be asked again.
        return complete ? std::move(library) : nullptr;
    }
#undef VISTREL_PULSE_FUNCTIONS
};

// One short client connection driven by hand, every wait bounded by the deadline.
class Session {
public:
    // The clock starts here and is not reset per question: of 300 ms, a connection that takes 200
    // leaves 100 for all the questions together. If the loop or context cannot be made, context_
    // stays null and connect() reports it.
    Session(const PulseLibrary& library, std::chrono::milliseconds timeout)
        : pa_(library), deadline_(std::chrono::steady_clock::now() + timeout), loop_(library.pa_mainloop_new()) {
        if (loop_) context_ = pa_.pa_context_new(pa_.pa_mainloop_get_api(loop_), "vistrel");
    }
    ~Session() {
        // The context is released before the loop, because it was created on that loop's API.
        if (context_) {
            pa_.pa_context_disconnect(context_);
            pa_.pa_context_unref(context_);
        }
        if (loop_) pa_.pa_mainloop_free(loop_);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    bool connect() {
        if (!context_) return false;
        // NOAUTOSPAWN keeps the library from launching a server when none runs; the attempt fails
        // instead.
        if (pa_.pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
        while (true) {
            const pa_context_state_t state = pa_.pa_context_get_state(context_);
            if (state == PA_CONTEXT_READY) return true;
            // A failed or terminated context will not become ready, so the wait ends here rather
            // than at the deadline.
            if (!PA_CONTEXT_IS_GOOD(state)) return false;
            if (!turn()) return false;
        }
    }

    // Runs the loop until `done` says so; false on time-out or a broken connection.
    template <typename Done>
    bool waitFor(pa_operation* operation, Done done) {
        if (!operation) return false;
        bool ok = true;
        while (!done()) {
            // An operation that stopped running without its callback setting done, as when the
            // connection drops, will bring no answer; leaving now avoids idling until the
            // deadline.
            if (pa_.pa_operation_get_state(operation) != PA_OPERATION_RUNNING && !done()) break;
            if (!turn()) {
                ok = false;
                break;
            }
        }
        // Cancelling guarantees that the callback does not run later, when the caller's local
        // answer it points to may be gone. The reference is dropped on success and failure alike.
        pa_.pa_operation_cancel(operation);
        pa_.pa_operation_unref(operation);
        return ok && done();
    }

    pa_context* context() { return context_; }

private:
    // One pass of the loop, sleeping at most for the time left until the deadline. The prepare
    // call takes microseconds, so 300 ms is passed as 300000.
    bool turn() {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline_ - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        if (pa_.pa_mainloop_prepare(loop_, static_cast<int>(left.count())) < 0) return false;
        if (pa_.pa_mainloop_poll(loop_) < 0) return false;
        return pa_.pa_mainloop_dispatch(loop_) >= 0;
    }

    const PulseLibrary& pa_;
    std::chrono::steady_clock::time_point deadline_;
    pa_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
};

// done marks the end of the reply and found that an entry came before it; a sink that no longer
// exists gives done without found.
struct SinkAnswer {
    bool done = false;
    bool found = false;
    std::uint32_t card = PA_INVALID_INDEX;
    AudioPortFacts facts;
};

struct CardAnswer {
    bool done = false;
    std::string productName;
    std::string portName;
};

} // namespace

AudioOutputInfo describeAudioOutput(const AudioPortFacts& facts) {
    AudioOutputInfo info;
    // Several signs are accepted because any of them may be absent. "HDMI / DisplayPort" names
    // both and so counts as HDMI, "DisplayPort" alone as DisplayPort, and "hdmi-output-0" with an
    // empty description as HDMI. With no sign the transport keeps its default.
    const bool displayLink = facts.portIsHdmi || facts.portName.rfind("hdmi-output", 0) == 0 ||
                             contains(facts.portDescription, "HDMI") || contains(facts.portDescription, "DisplayPort");
    if (displayLink)
        info.transport = contains(facts.portDescription, "DisplayPort") && !contains(facts.portDescription, "HDMI")
                             ? AudioOutputInfo::Transport::displayPort
                             : AudioOutputInfo::Transport::hdmi;
    info.name = !facts.productName.empty()       ? facts.productName
                : !facts.portDescription.empty() ? facts.portDescription
                                                 : facts.sinkDescription;
    return info;
}

std::optional<AudioOutputInfo> PulseAudioOutput::defaultOutput() {
    const PulseLibrary* library = PulseLibrary::get();
    if (!library) return std::nullopt;
    const PulseLibrary& pa = *library;
    Session session(pa, timeout_);
    if (!session.connect()) return std::nullopt;

    struct {
        bool done = false;
        std::string sink;
    } server;
    auto* op = pa.pa_context_get_server_info(
        session.context(),
        [](pa_context*, const pa_server_info* info, void* data) {
            auto* s = static_cast<decltype(server)*>(data);
            // The server's structs are valid only during the callback, so the text is copied. On
            // failure info is null, the name stays empty and the question ends without an answer.
            if (info && info->default_sink_name) s->sink = info->default_sink_name;
            s->done = true;
        },
        &server);
    if (!session.waitFor(op, [&] { return server.done; }) || server.sink.empty()) return std::nullopt;

    SinkAnswer sink;
    op = pa.pa_context_get_sink_info_by_name(
        session.context(), server.sink.c_str(),
        [](pa_context*, const pa_sink_info* info, int eol, void* data) {
            auto* s = static_cast<SinkAnswer*>(data);
            // The callback runs once per entry and once more to finish: eol is positive at the end
            // and negative on an error, and both end the wait.
            if (eol || !info) {
                s->done = true;
                return;
            }
            s->found = true;
            s->card = info->card;
            if (info->description) s->facts.sinkDescription = info->description;
            if (const pa_sink_port_info* port = info->active_port) {
                if (port->name) s->facts.portName = port->name;
                if (port->description) s->facts.portDescription = port->description;
                s->facts.portIsHdmi = port->type == PA_DEVICE_PORT_TYPE_HDMI;
            }
        },
        &sink);
    if (!session.waitFor(op, [&] { return sink.done; }) || !sink.found) return std::nullopt;

    // The monitor's ELD name sits on the card's port of the same name.
    if (sink.card != PA_INVALID_INDEX && !sink.facts.portName.empty()) {
        CardAnswer card;
        card.portName = sink.facts.portName;
        op = pa.pa_context_get_card_info_by_index(
            session.context(), sink.card,
            [](pa_context*, const pa_card_info* info, int eol, void* data) {
                auto* c = static_cast<CardAnswer*>(data);
                if (eol || !info) {
                    c->done = true;
                    return;
                }
                for (std::uint32_t i = 0; i < info->n_ports; ++i) {
                    const pa_card_port_info* port = info->ports[i];
                    if (!port || !port->name || c->portName != port->name || !port->proplist) continue;
                    // A lambda passed as a C callback cannot capture `pa`, so the table is fetched
                    // again; it cannot be null here, as defaultOutput() returned early otherwise.
                    if (const char* name = PulseLibrary::get()->pa_proplist_gets(port->proplist, "device.product.name")) c->productName = name;
                }
            },
            &card);
        // A failure here costs only the product name; the port or sink description then supplies
        // the name.
        if (session.waitFor(op, [&] { return card.done; })) sink.facts.productName = card.productName;
    }
    return describeAudioOutput(sink.facts);
}

} // namespace vistrel::os
