// The settings' Stickers section: one card per sticker group of the shared library, each with its
// name field, its count, a grid of its stickers and the ways to fill it (Add pictures…, Paste and
// drops), and above them Import .zip… and New group. Every outcome the user must see is the one
// problem line at the top; every file operation is the library's.
#pragma once

#include <QList>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/settings/SettingsNeeds.h"
#include "app/sheetdrawing/StickerLibrary.h"

class QContextMenuEvent;
class QDragEnterEvent;
class QDragLeaveEvent;
class QDropEvent;
class QLabel;
class QLineEdit;
class QMimeData;
class QUrl;
class QVBoxLayout;

namespace web {
class Web;
}

namespace settings::pages {

class StickerGroupCard;

// The stickers of one group in adaptive columns of 64 to 72 points; only cells being painted ask
// the library for their pictures.
class StickerGrid : public QWidget {
 public:
  StickerGrid(canvas::StickerLibrary& library, QWidget* parent = nullptr);
  void setStickers(const std::vector<std::string>& ids);
  // The sticker under `at`, or none.
  std::optional<std::string> stickerAt(QPoint at) const;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override { return {400, heightForWidth(400)}; }
  std::function<void(const std::string& id)> onRemove;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  int columns(int width) const;
  QRect cell(size_t index) const;
  canvas::StickerLibrary& library_;
  std::vector<std::string> ids_;
};

class StickerGroupsView : public QWidget {
 public:
  StickerGroupsView(const SettingsNeeds& zazez, canvas::StickerLibrary& library, QWidget* parent = nullptr);

  // The open panel for several files of `filter`; tests answer it. Empty when cancelled.
  static inline std::function<QStringList(const QString& filter)> chooseFiles;

  void newGroup();
  void importZips();
  void setProblem(const std::optional<std::string>& problem);
  const std::optional<std::string>& problem() const { return problem_; }
  std::vector<StickerGroupCard*> cards() const;
  StickerGroupCard* card(const std::string& group) const;
  // The reader the cards download pictures with: one per library, 30 s per request.
  web::Web& web();
  const SettingsNeeds& zazez() const { return zazez_; }
  // Asks before the group goes to the Trash.
  void askToDelete(const std::string& group);

 private:
  void follow();
  SettingsNeeds zazez_;
  canvas::StickerLibrary& library_;
  std::optional<std::string> problem_;
  QLabel* problemLine_;
  QLabel* listingLine_;  // why the library could not list its folder
  QLabel* empty_;
  QVBoxLayout* cardsColumn_;
  std::map<std::string, StickerGroupCard*> cards_;  // by group name
};

class StickerGroupCard : public QWidget {
 public:
  StickerGroupCard(StickerGroupsView& section, canvas::StickerLibrary& library, canvas::StickerGroup group,
                   QWidget* parent = nullptr);

  const canvas::StickerGroup& group() const { return group_; }
  std::string name() const { return group_.id(); }
  void setGroup(canvas::StickerGroup group);
  int fetching() const { return fetching_; }
  bool dropping() const { return dropping_; }
  QLineEdit* nameField() const { return nameField_; }
  StickerGrid* grid() const { return grid_; }

  void commitName();
  void addPictures();
  // Reads the clipboard; web pictures are downloaded and taken in when all have ended.
  void paste();
  // Takes what a drop offers; downloads end in the same take-in.
  void drop(const QMimeData& data);
  // The end of every paste and drop: zips become groups of their own, pictures join this group.
  void takeIn(const std::vector<std::string>& zips, const std::vector<canvas::StickerPicture>& pictures);

 protected:
  void paintEvent(QPaintEvent*) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void setFetching(int count);
  void fetchThenTakeIn(std::vector<std::string> zips, std::vector<canvas::StickerPicture> pictures,
                       const QList<QUrl>& urls);
  StickerGroupsView& section_;
  canvas::StickerLibrary& library_;
  canvas::StickerGroup group_;
  int fetching_ = 0;
  bool dropping_ = false;
  QLineEdit* nameField_;
  QLabel* count_;
  QLabel* fetchingLabel_;
  QLabel* hint_;
  StickerGrid* grid_;
};

}  // namespace settings::pages
