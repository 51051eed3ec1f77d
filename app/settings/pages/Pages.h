// The pages of the settings sections built in this folder.
#pragma once

class QWidget;

namespace settings {
class SettingsView;
struct SettingsNeeds;
enum class Section : int;
}  // namespace settings

namespace settings::pages {

// The page `view` shows for `section`, `width` wide, or none for a section whose page is made
// elsewhere.
QWidget* make(const SettingsNeeds& zazez, SettingsView& view, Section section, double width);

}  // namespace settings::pages
