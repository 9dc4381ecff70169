#pragma once
// The editor of one app group, laid over the main window: a new custom group, or an existing
// group (custom or automatic) with its name, level and the apps it holds. Every edit stays in
// the sheet until Save (or Create); Cancel and Escape drop them. The group is looked up again
// whenever the sheet shows or acts: when it goes away meanwhile the sheet becomes a sheet for
// a new group, and Save creates one from what was loaded. Main thread.

#include <QCollator>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/model/observed.h"
#include "app/views/apps/group_sheet_request.h"
#include "app/views/kit/popover_chrome.h"
#include "core/mixer/mixer_settings.h"

class QAbstractButton;
class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace ondrel {

class AppModel;
class GlassPill;
class VolumeTrack;

class GroupSheet : public PopoverChrome {
  public:
    static constexpr double width = 420;
    static constexpr double corner = 22;
    static constexpr double rowPitch = 38;  // a row of the app list and the space under it
    static constexpr int visibleRows = 7;

    GroupSheet(AppModel& model, const Theme& theme, GroupSheetRequest request,
               std::function<void()> onClose, double room, QWidget* parent = nullptr);
    ~GroupSheet() override;

    const GroupSheetRequest& request() const { return request_; }
    // The group being edited as the model holds it now; none for a new group or a group that
    // is gone.
    std::optional<MixerGroup> group() const;
    bool editsAutomatic() const;

    const std::string& name() const { return name_; }
    double level() const { return level_; }
    const std::set<std::string>& members() const { return members_; }
    const std::string& query() const { return query_; }
    // A name with something other than white space in it.
    bool canSave() const;
    // The apps the list offers, in order (known apps by name, then installed matches).
    std::vector<std::string> choices() const;
    // The small note of an app's row: "Joined by the rule", "Playing", ….
    std::string note(const std::string& id) const;
    // The hue the new group will get.
    int nextHue() const;
    // Ticks or unticks an app, as a click on its row does.
    void toggle(const std::string& id);
    // Save or Create: writes the edits through the model, then closes.
    void save();
    // Cancel: closes with nothing written.
    void close();

    // The parts, for the window and the tests.
    QLabel* title() const { return title_; }
    GlassPill* cancelPill() const { return cancel_; }
    GlassPill* savePill() const { return save_; }
    QLineEdit* nameField() const { return nameField_; }
    QLabel* fixedName() const { return fixedName_; }
    VolumeTrack* levelTrack() const { return track_; }
    QLabel* percentLabel() const { return percent_; }
    QLineEdit* searchField() const { return search_; }
    QAbstractButton* clearButton() const { return clear_; }
    QLabel* emptyText() const { return empty_; }
    QScrollArea* list() const { return list_; }
    GlassPill* resetPill() const { return reset_; }
    QWidget* resetRow() const { return resetRow_; }
    QAbstractButton* row(const std::string& id) const;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void load();
    void refresh();
    void refreshList(const std::vector<std::string>& ids);
    void askForInstalled();
    bool lessByName(const std::string& a, const std::string& b) const;

    AppModel& model_;
    Theme theme_;
    GroupSheetRequest request_;
    std::function<void()> onClose_;
    QCollator collator_;

    std::string name_;
    double level_ = 1.0;
    std::set<std::string> members_;
    bool loaded_ = false;
    std::string query_;
    std::vector<std::string> installed_;
    bool closing_ = false;

    QLabel* title_;
    GlassPill* cancel_;
    GlassPill* save_;
    QWidget* nameRow_;
    QLineEdit* nameField_;
    QWidget* fixedRow_;
    QLabel* fixedName_;
    VolumeTrack* track_;
    QLabel* percent_;
    QLineEdit* search_;
    QAbstractButton* clear_;
    QLabel* empty_;
    QScrollArea* list_;
    QWidget* rows_;
    QVBoxLayout* rowsLayout_;
    std::vector<std::string> listed_;
    std::vector<QAbstractButton*> rowButtons_;
    QWidget* resetRow_;
    GlassPill* reset_;
    std::vector<Subscription> subscriptions_;
    bool refreshQueued_ = false;
};

}  // namespace ondrel
