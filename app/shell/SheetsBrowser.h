// The sheets panel's content: the workspace's sheets as tilted tiles in a list view whose
// delegate paints them, the header above, the tiles' menu and renaming in place. Previews are
// decoded off the main thread into a bounded cache; a tile shows the cream placeholder until then.
#pragma once

#include <QCache>
#include <QImage>
#include <QListView>
#include <QSet>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/sheetstore/SheetStore.h"

namespace shell {

class ZazezController;

class PreviewCache : public QObject {
  Q_OBJECT
 public:
  explicit PreviewCache(QObject* parent = nullptr);
  // The decoded preview, or null after asking for it to be decoded.
  const QImage* find(const std::string& path);
  // Decodes waiting or under way.
  int pending() const { return static_cast<int>(pending_.size()); }
  int decoded = 0;  // pictures that arrived so far

 Q_SIGNALS:
  void arrived(const QString& path);

 private:
  QCache<QString, QImage> images_;  // cost: kilobytes
  QSet<QString> pending_;
};

class SheetsBrowser : public QWidget {
  Q_OBJECT
 public:
  // Lives in `panel`, over the card it draws.
  SheetsBrowser(ZazezController& zazez, QWidget* panel);

  // Rebuilds the tiles from the controller.
  void refresh();
  const std::vector<sheets::SheetSummary>& tiles() const { return tiles_; }
  void startRename(const sheets::Uuid& id);
  void commitRename();
  void cancelRename();
  std::optional<sheets::Uuid> naming() const { return naming_; }
  // The open rename field, while renaming.
  class QLineEdit* nameField() const;
  // A click and a secondary click on the tile at `row`.
  void clickTile(int row);
  void tileMenu(int row, const QPoint& global);
  // The header's buttons.
  void pressNew();
  QListView* list() const { return list_; }
  PreviewCache& previews() { return *previews_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  bool event(QEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  friend class TileDelegate;
  void layoutList();
  QRectF sizeButton() const;
  QRectF newButton() const;
  QRectF workspaceLabel() const;

  ZazezController& zazez_;
  QListView* list_;
  class TileModel* model_;
  PreviewCache* previews_;
  std::vector<sheets::SheetSummary> tiles_;
  std::optional<sheets::Uuid> naming_;
  bool columnsWide_ = false;
};

}  // namespace shell
