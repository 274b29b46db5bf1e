// The task list of the main window: a report view with a check box, an icon
// and the row number in front of every row, a hint while it is empty, and
// files dropped onto it. Also the plain rules behind its rows.
#pragma once

#include <QString>
#include <QStringList>
#include <QTreeWidget>

class TZelTask;

// Columns of the list, in order.
enum TTaskColumn : int {
    tcNumber = 0, tcFileName, tcOutputFormat, tcProgress, tcFrameCount, tcSize, tcFilePath, tcColumnCount
};

// Icons of the list's image list, in order.
enum TTaskIcon : int {
    tiConverting = 0, tiFailed, tiDone, tiGif, tiBmp, tiJpg, tiPng, tiIconCount
};

// Item data of a row's first column: the task it refers to (void*) and the
// index of the icon it shows.
constexpr int TaskRole = Qt::UserRole;
constexpr int TaskIconRole = Qt::UserRole + 1;

// The open dialog's filter: descriptions and pattern lists separated by '|'.
extern const char* const TaskFilesFilter;
// The same filter as a Qt file dialog takes it.
QString TaskFilesDialogFilter();

// The icon of a task's input kind (GIF, bitmap, JPEG, PNG); -1 for any other.
int TaskImageIndex(const TZelTask* Task);
// The text of a row's column (the number and progress columns give "").
QString TaskColumnText(const TZelTask* Task, int Column);
// Whether FileName fits one of the pattern lists of an open-dialog Filter:
// "*" + its extension occurs in the list ignoring case, or the list holds
// "*.*" or is empty; a filter without pattern lists takes every file.
bool MatchesFilter(const QString& FileName, const QString& Filter);
// Top-left corner of the empty list's hint: centred across Area, starting
// at its vertical middle (halves rounded toward zero).
QPoint EmptyHintPlace(const QRect& Area, int TextWidth);

class TTaskListView : public QTreeWidget {
    Q_OBJECT
public:
    explicit TTaskListView(QWidget* Parent = nullptr);

    // Drops are taken only while this is on.
    void SetDropsEnabled(bool On) { FDropsEnabled = On; }
    bool DropsEnabled() const { return FDropsEnabled; }

    static QString EmptyHint() { return QStringLiteral("Drag and drop your files here"); }

signals:
    // Local files dropped onto the list, in the order the drop gives them.
    void FilesDropped(const QStringList& Files);

protected:
    void paintEvent(QPaintEvent* Event) override;
    void dragEnterEvent(QDragEnterEvent* Event) override;
    void dragMoveEvent(QDragMoveEvent* Event) override;
    void dropEvent(QDropEvent* Event) override;

private:
    bool Accepts(const QMimeData* Data) const;
    bool FDropsEnabled = true;
};
