#pragma once
// A plain browse and resolve of one service type beside a browser under test, so that a test
// knows when the daemon has answered for services the browser must leave out or has heard a
// service go, instead of guessing with a pause. Its handlers run on the Bonjour's own delivery
// (pump the test's loop as for the browser).

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/bonjour/bonjour.h"

namespace ondrel::testkit {

class AnnouncementWitness {
  public:
    AnnouncementWitness(Bonjour& bonjour, const std::string& type) : bonjour_(bonjour) {
        browse_ = bonjour.browse(type, "local.", [this](const BrowseEvent& e) { heard(e); });
    }

    bool added(const std::string& name) const { return added_.contains(name); }
    // Resolved or refused: the daemon has answered for it.
    bool answered(const std::string& name) const { return answered_.contains(name); }
    bool removed(const std::string& name) const { return removed_.contains(name); }

  private:
    void heard(const BrowseEvent& e) {
        const std::string name = e.service.name;
        switch (e.kind) {
            case BrowseEvent::Kind::added:
                added_.insert(name);
                resolves_.push_back(bonjour_.resolve(
                    e.service, [this, name](const ResolveResult&) { answered_.insert(name); }));
                break;
            case BrowseEvent::Kind::removed:
                removed_.insert(name);
                break;
            case BrowseEvent::Kind::changed:
                break;
        }
    }

    Bonjour& bonjour_;
    std::unique_ptr<BonjourOperation> browse_;
    std::vector<std::unique_ptr<BonjourOperation>> resolves_;
    std::set<std::string> added_, answered_, removed_;
};

}  // namespace ondrel::testkit
