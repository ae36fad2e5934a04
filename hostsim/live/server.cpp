// The live page's HTTP server, on cpp-httplib: the access checks before every route,
// the page and its assets, the event stream of each client, and the two POSTs.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <type_traits>

#include "hostsim/runtime/arguments.h"
#include "hostsim/live/access.h"
#include "hostsim/live/assets.h"
#include "hostsim/live/events.h"
#include "hostsim/live/live_page.h"
#include "hostsim/live/server_module.h"

namespace hostsim::live {

namespace {

// A client's stream looks for new records this often: the page's delay beyond the step.
constexpr std::chrono::milliseconds kBatchPeriod{20};
// Status (step count, overruns) goes out this often.
constexpr std::chrono::milliseconds kStatusPeriod{100};
// Records of one samples event at most, so that a client far behind catches up in
// pieces rather than in one huge text.
constexpr std::size_t kMostRowsPerEvent = 4096;
// How long a change may wait for the run to take it.
constexpr std::chrono::milliseconds kChangeLimit{1000};
// A client that takes nothing it is sent for this long is dropped (its stream only).
constexpr time_t kWriteTimeoutSeconds = 5;
// At the end, how long the streams may take to send their last samples; one whose
// client has stopped reading is then cut off.
constexpr std::chrono::milliseconds kLastWordLimit{1000};
// Threads that serve requests: each open stream holds one.
constexpr std::size_t kServingThreads = 24;
// The page's marker where the token goes.
constexpr std::string_view kTokenMarker = "@TOKEN@";

// Headers of every answer: nothing cached (the token is in the URL), nothing of the
// page shown inside another site's, nothing loaded from elsewhere.
const httplib::Headers kDefaultHeaders = {
    {"Cache-Control", "no-store"},
    {"X-Content-Type-Options", "nosniff"},
    {"X-Frame-Options", "DENY"},
    {"Referrer-Policy", "no-referrer"},
    {"Content-Security-Policy",
     "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; frame-ancestors 'none'"},
};

struct Applied {
    std::size_t index;
    double value;
    long long step;
};

class Server final : public LivePage {
public:
    Server(const ServeAddress &where, const sim::SampleBuffer &samples, LiveModel model, sim::ChangeQueue &changes)
        : where_(where), samples_(samples), model_(std::move(model)), changes_(changes), token_(makeToken()) {}

    ~Server() override { stop(); }

    bool start(std::string &error) {
        http_.new_task_queue = [] { return new httplib::ThreadPool(kServingThreads); };
        http_.set_default_headers(kDefaultHeaders);
        http_.set_write_timeout(kWriteTimeoutSeconds, 0);
        http_.set_payload_max_length(1 << 16);
        http_.set_pre_routing_handler([this](const httplib::Request &q, httplib::Response &a) {
            return admit(q, a) ? httplib::Server::HandlerResponse::Unhandled : httplib::Server::HandlerResponse::Handled;
        });
        http_.Get("/", [this](const httplib::Request &q, httplib::Response &a) { page(q, a); });
        http_.Get("/events", [this](const httplib::Request &, httplib::Response &a) { stream(a); });
        http_.Post("/change", [this](const httplib::Request &q, httplib::Response &a) { change(q, a); });
        http_.Post("/stop", [this](const httplib::Request &q, httplib::Response &a) { stopRun(q, a); });
        // Changes come by POST only: a GET (a link, an image) changes nothing.
        for (const char *post : {"/change", "/stop"})
            http_.Get(post, [](const httplib::Request &, httplib::Response &a) {
                a.status = 405;
                a.set_header("Allow", "POST");
                a.set_content("405 Method Not Allowed: changes are POSTs\n", "text/plain");
            });
        http_.Get(R"(/[A-Za-z0-9.]+)", [](const httplib::Request &q, httplib::Response &a) {
            const Asset *asset = findAsset(q.path);
            if (!asset) {
                a.status = 404;
                a.set_content("404 Not Found\n", "text/plain");
                return;
            }
            a.set_content(reinterpret_cast<const char *>(asset->data), asset->size, asset->type);
        });
        if (where_.port == 0) {
            where_.port = http_.bind_to_any_port(where_.address);
            if (where_.port < 0) where_.port = 0;
        } else if (!http_.bind_to_port(where_.address, where_.port)) {
            where_.port = 0;
        }
        if (where_.port == 0) {
            error = "cannot serve the live page on " + where_.address + ":" + std::to_string(requestedPort_) +
                    ": " + std::strerror(errno);
            return false;
        }
        listening_ = std::thread([this] { http_.listen_after_bind(); });
        return true;
    }

    void requestedPort(int port) { requestedPort_ = port; }

    std::string url() const override {
        return "http://" + where_.address + ":" + std::to_string(where_.port) + "/?" + kTokenParameter + "=" + token_;
    }

    bool stopRequested() const override { return stopPressed_.load(); }

    void noteApplied(std::size_t index, double value, long long step) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (index >= model_.parameters.size()) return;
        model_.parameters[index].value = value;
        applied_.push_back({index, value, step});
    }

    void stop() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_) return;
            stopping_ = true;
        }
        wake_.notify_all();
        // The streams send what is left and end; then the server stops.
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait_for(lock, kLastWordLimit, [this] { return streams_ == 0; });
        lock.unlock();
        http_.stop();
        if (listening_.joinable()) listening_.join();
    }

private:
    // The access checks of every request; false when it was refused (the answer made).
    bool admit(const httplib::Request &q, httplib::Response &a) {
        if (!hostAllowed(q.get_header_value("Host"), where_.address, where_.port)) {
            a.status = 403;
            a.set_content("403 Forbidden: the Host header does not name this server\n", "text/plain");
            return false;
        }
        const bool inUrl = sameToken(q.get_param_value(kTokenParameter), token_);
        const bool inCookie = sameToken(tokenOfCookie(q.get_header_value("Cookie")), token_);
        const bool inHeader = sameToken(q.get_header_value(kTokenHeader), token_);
        // A POST carries the token in its header, which no other site's page can set:
        // a cookie alone does not change the run.
        const bool ok = q.method == "POST" ? inHeader : inUrl || inCookie;
        if (!ok) {
            a.status = 403;
            a.set_content("403 Forbidden: this page needs the access token of its URL\n", "text/plain");
            return false;
        }
        return true;
    }

    void page(const httplib::Request &, httplib::Response &a) {
        const Asset *html = findAsset("/page.html");
        std::string text(reinterpret_cast<const char *>(html->data), html->size);
        if (const std::size_t at = text.find(kTokenMarker); at != std::string::npos)
            text.replace(at, kTokenMarker.size(), token_);
        a.set_header("Set-Cookie", std::string(kTokenCookie) + "=" + token_ + "; Path=/; HttpOnly; SameSite=Strict");
        a.set_content(text, "text/html; charset=utf-8");
    }

    void stream(httplib::Response &a) {
        struct Client {
            uint64_t next;
            uint64_t lost = 0;
            std::size_t applied = 0;
            bool introduced = false;
            bool ended = false;
            std::chrono::steady_clock::time_point status{};
            sim::SampleRows rows;
            std::string text;
        };
        auto client = std::make_shared<Client>();
        client->next = samples_.written();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            client->applied = applied_.size();
            ++streams_;
        }
        a.set_header("X-Accel-Buffering", "no");
        a.set_chunked_content_provider(
            "text/event-stream",
            [this, client](std::size_t, httplib::DataSink &sink) { return send(*client, sink); },
            [this](bool) {
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    --streams_;
                }
                wake_.notify_all();
            });
    }

    // One round of a client's stream: what is new since the last. False ends it.
    template <typename Client>
    bool send(Client &c, httplib::DataSink &sink) {
        c.text.clear();
        if (!c.introduced) {
            std::lock_guard<std::mutex> lock(mutex_);
            appendModelEvent(c.text, model_.name, model_.step, samples_.loggers(), model_.parameters, model_.titles);
            c.introduced = true;
        } else {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait_for(lock, kBatchPeriod, [this] { return stopping_; });
        }
        bool stopping;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping = stopping_;
            for (; c.applied < applied_.size(); ++c.applied) {
                const Applied &p = applied_[c.applied];
                appendParamEvent(c.text, model_.parameters[p.index].name, p.value, p.step);
            }
        }
        // Records first, then the state they lead to.
        const bool over = stopping || samples_.finished();
        for (;;) {
            c.rows.clear();
            c.lost += samples_.read(c.next, c.rows, kMostRowsPerEvent);
            if (!c.rows.rows.empty()) appendSamplesEvent(c.text, c.rows, c.lost);
            if (c.rows.rows.size() < kMostRowsPerEvent || !over) break;
        }
        const auto now = std::chrono::steady_clock::now();
        if (over || now - c.status >= kStatusPeriod) {
            appendStatusEvent(c.text, samples_.steps(), samples_.overruns(), c.lost);
            c.status = now;
        }
        if (over) appendEndEvent(c.text, samples_.steps());
        if (!c.text.empty() && !sink.write(c.text.data(), c.text.size())) return false;
        if (over) sink.done();
        return true;
    }

    void change(const httplib::Request &q, httplib::Response &a) {
        nlohmann::json answer;
        auto refuse = [&](int status, const std::string &why) {
            a.status = status;
            answer = {{"outcome", "refused"}, {"message", why}};
        };
        nlohmann::json body = nlohmann::json::parse(q.body, nullptr, false);
        if (!body.is_object() || !body.contains("name") || !body["name"].is_string() || !body.contains("value") ||
            !body["value"].is_string()) {
            refuse(400, "a change is {\"name\": NAME, \"value\": VALUE}, both texts");
        } else {
            const std::string name = body["name"].get<std::string>();
            const std::string text = body["value"].get<std::string>();
            const std::optional<std::size_t> index = tuning::findParameter(model_.parameters, name);
            const std::optional<double> value = parseNumber(text);
            if (!index) {
                refuse(404, "the model has no tunable parameter named " + name);
            } else if (!value) {
                refuse(400, "'" + text + "' is not a number");
            } else {
                const tuning::Slot &slot = model_.slots[*index];
                auto c = std::make_shared<sim::Change>(std::vector<sim::Assignment>{{slot.block, slot.where, *value}});
                changes_.submit(c);
                const sim::Change::Answer r = c->await(kChangeLimit);
                using Outcome = sim::Change::Answer::Outcome;
                if (r.outcome == Outcome::applied) {
                    answer = {{"outcome", "applied"}, {"step", r.step}, {"time", r.time}, {"value", *value}};
                    if (model_.changed) model_.changed(*index, *value);
                    noteApplied(*index, *value, r.step);
                } else {
                    answer = {{"outcome", r.outcome == Outcome::refused ? "refused" : "notRun"},
                              {"message", r.message}};
                }
            }
        }
        a.set_content(answer.dump(), "application/json");
    }

    void stopRun(const httplib::Request &, httplib::Response &a) {
        stopPressed_.store(true);
        a.set_content("{\"outcome\":\"stopping\"}", "application/json");
    }

    ServeAddress where_;
    int requestedPort_ = 0;
    const sim::SampleBuffer &samples_;
    LiveModel model_;  // parameter values: guarded by mutex_
    sim::ChangeQueue &changes_;
    const std::string token_;
    httplib::Server http_;
    std::thread listening_;
    std::atomic<bool> stopPressed_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    int streams_ = 0;
    std::vector<Applied> applied_;  // every change applied from a page, in order
};

}  // namespace

}  // namespace hostsim::live

// The module's one exported name (server_module.h).
extern "C" [[gnu::visibility("default")]] hostsim::live::LivePage *vaLivePageStart(
    const hostsim::live::ServeAddress &where, const hostsim::sim::SampleBuffer &samples, hostsim::live::LiveModel &model,
    hostsim::sim::ChangeQueue &changes, std::string &error) {
    using hostsim::live::Server;
    std::unique_ptr<Server> server;
    try {
        server = std::make_unique<Server>(where, samples, std::move(model), changes);
    } catch (const std::exception &e) {
        error = e.what();
        return nullptr;
    }
    server->requestedPort(where.port);
    if (!server->start(error)) return nullptr;
    return server.release();
}
static_assert(std::is_same_v<decltype(vaLivePageStart), hostsim::live::LivePageStartFn>);
