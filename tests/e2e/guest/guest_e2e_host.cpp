// The computer's side of the guest browser test: a guest server on the page folder and one
// guest sender per joined guest, each streaming a 440 Hz test tone while "sending" is on,
// wired to the server's events the way the application model wires them. It reports on
// standard output, one line each:
//   listening PORT | joined ID NAME | returned ID | dropped ID | gone ID | status ID STATUS
// and takes commands on standard input: "remove ID" and "quit" (end of input quits too).
//
// Usage: guest_e2e_host PAGE_FOLDER PORT [ADDRESS]  (the address is not needed here)

#include <cmath>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <variant>

#include "core/guests/guest_sender.h"
#include "core/guests/guest_server.h"
#include "platform/dispatch/main_loop.h"

namespace {

using namespace ondrel;

std::mutex outputLock;

void say(const std::string& line) {
    std::lock_guard guard(outputLock);
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

const char* statusWord(GuestSender::Status status) {
    switch (status) {
        case GuestSender::Status::waiting:
            return "waiting";
        case GuestSender::Status::playing:
            return "playing";
        case GuestSender::Status::reconnecting:
            return "reconnecting";
        case GuestSender::Status::paused:
            return "paused";
    }
    return "?";
}

SendspinRender testTone() {
    auto phase = std::make_shared<double>(0.0);
    return [phase](float* out, uint32_t frames) {
        for (uint32_t i = 0; i < frames; ++i) {
            out[2 * i] = out[2 * i + 1] = static_cast<float>(0.25 * std::sin(*phase));
            *phase = std::fmod(*phase + 2 * M_PI * 440.0 / 48000.0, 2 * M_PI);
        }
    };
}

// Main thread only, as the application model keeps its senders.
struct Guests {
    std::shared_ptr<GuestServer> server;
    std::map<std::string, std::shared_ptr<GuestSender>> senders;

    void handle(const GuestServer::Event& event) {
        if (const auto* joined = std::get_if<GuestServer::Joined>(&event)) {
            auto sender = std::make_shared<GuestSender>(joined->clientID, joined->connection,
                                                        server, testTone());
            const std::string id = joined->clientID;
            sender->setOnStatus([id](GuestSender::Status status) {
                say("status " + id + " " + statusWord(status));
            });
            sender->play();
            senders[id] = sender;
            say("joined " + id + " " + joined->name);
        } else if (const auto* returned = std::get_if<GuestServer::Returned>(&event)) {
            if (auto it = senders.find(returned->clientID); it != senders.end())
                it->second->attach(returned->connection);
            say("returned " + returned->clientID);
        } else if (const auto* dropped = std::get_if<GuestServer::Dropped>(&event)) {
            if (auto it = senders.find(dropped->clientID); it != senders.end())
                it->second->detach();
            say("dropped " + dropped->clientID);
        } else if (const auto* gone = std::get_if<GuestServer::Gone>(&event)) {
            end(gone->clientID);
            say("gone " + gone->clientID);
        } else if (const auto* text = std::get_if<GuestServer::Text>(&event)) {
            if (auto it = senders.find(text->clientID); it != senders.end())
                it->second->handle(text->text, text->connection);
        }
    }

    void end(const std::string& clientID) {
        if (auto it = senders.find(clientID); it != senders.end()) {
            it->second->stop();
            senders.erase(it);
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s PAGE_FOLDER PORT [ADDRESS]\n", argv[0]);
        return 2;
    }
    ThreadDispatcher& loop = threadDispatcher();
    auto guests = std::make_shared<Guests>();
    guests->server = std::make_shared<GuestServer>(
        argv[1], static_cast<uint16_t>(std::stoi(argv[2])), 15.0, mainQueue());
    guests->server->setOnEvent(
        [guests](const GuestServer::Event& event) { guests->handle(event); });
    try {
        guests->server->start();
    } catch (const GuestServer::ServerError& error) {
        std::fprintf(stderr, "guest server: %s\n", error.what());
        return 1;
    }
    say("listening " + std::to_string(guests->server->port()));

    std::thread commands([&loop, guests] {
        std::string line;
        while (std::getline(std::cin, line) && line != "quit") {
            if (line.rfind("remove ", 0) == 0) {
                const std::string id = line.substr(7);
                mainQueue().async([guests, id] {
                    guests->server->remove(id);
                    guests->end(id);
                    say("removed " + id);
                });
            }
        }
        mainQueue().async([&loop] { loop.stopMainLoop(); });
    });
    loop.runMainLoop();
    commands.join();

    for (auto& [id, sender] : guests->senders) sender->stop();
    guests->senders.clear();
    guests->server->stop();
    guests->server->setOnEvent(nullptr);
    say("stopped");
    return 0;
}
