#pragma once
// A model on virtual time with three stored rows (speakers, the USB DAC and a device that is
// not plugged in) for the strip's words and views.

#include "../../model/model_fixture.h"

namespace ondrel::testkit {

class StripWorld : public ModelWorld {
  protected:
    AppModel& makeRows(const std::vector<std::string>& uids = {"speakers", "usb"}) {
        std::vector<OutputSettings> records;
        for (const std::string& uid : uids) records.push_back(local(uid));
        storeRows(records);
        AppModel& m = makeModel();
        settle();
        return m;
    }
    void edit(int slot, const std::function<void(RowState&)>& change) {
        model->updateRow(slot, change);
    }
    void startSending() {
        model->startStop();
        settle();
        // Past priming: every output has played for a while.
        for (int i = 0; i < 30; ++i) {
            loop.advance(0.1);
            settle();
        }
        ASSERT_TRUE(model->isRunning());
    }
};

}  // namespace ondrel::testkit
