/*
 * Supplies the plain rules behind the task list's rows and the widget that shows them. Free
 * functions turn a task into column text and an icon index, and work with filters of the '|' form.
 * The widget adds no rows itself: it sets up the columns and colours, paints a hint while it is
 * empty, and turns dropped local files into one signal. The three drag handlers share one
 * acceptance test, so switching drops off affects all of them.
 */
#include "TaskListView.h"

#include "Anchors.h"
#include "Movrel.h"
#include "ZelProj.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QMimeData>
#include <QPainter>
#include <QUrl>

const char* const TaskFilesFilter =
    "All support files(*.gif;*.bmp;*.png;*.jpeg;*.jpg)|*.gif;*.bmp;*.png;*.jpeg;*.jpg|GIF files(*.gif)|*.gif";

// Walks the filter in pairs of description and patterns: "GIF files(*.gif)|*.gif" becomes "GIF
// files (*.gif)", and the pairs are joined by ";;". A last description without patterns is left
// out.
QString TaskFilesDialogFilter()
{
    const QStringList parts = QString::fromLatin1(TaskFilesFilter).split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i];
        // Qt reads the patterns from the parentheses, so the description's own are cut off before
        // the real list is appended.
        const qsizetype open = description.indexOf(QLatin1Char('('));
        if (open >= 0)
            description.truncate(open);
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        filters << description.trimmed() + QStringLiteral(" (") + patterns + QLatin1Char(')');
    }
    return filters.join(QStringLiteral(";;"));
}

int TaskImageIndex(const TZelTask* Task)
{
    if (!Task)
        return -1;
    // Gives only the icons of file kinds; the converting, failed and done icons never come from
    // here.
    switch (Task->InputKind) {
    case IMAGE_TYPE_BMP: return tiBmp;
    case IMAGE_TYPE_JPEG: return tiJpg;
    case IMAGE_TYPE_PNG: return tiPng;
    case IMAGE_TYPE_GIF: return tiGif;
    default: return -1;
    }
}

// Task must not be null: it is read before the column is looked at, unlike in TaskImageIndex.
QString TaskColumnText(const TZelTask* Task, int Column)
{
    const QString source = ArgumentText(Task->SourceFile);
    switch (Column) {
    case tcFileName: return QFileInfo(source).fileName();
    case tcOutputFormat: return QString::fromStdString(VideoFormatExt(Task->VideoFormat));
    case tcFrameCount: return QString::number(Task->FrameCount);
    // The size of the source picture, not the output size set for the task.
    case tcSize: return QStringLiteral("%1 x %2").arg(Task->SourceWidth).arg(Task->SourceHeight);
    case tcFilePath: return ArgumentText(ExtractFilePath(Task->SourceFile));
    default: return {};
    }
}

bool MatchesFilter(const QString& FileName, const QString& Filter)
{
    // The suffix is what follows the last dot: "a.tar.gz" is looked up as "*.gz", and "photo.JPG"
    // fits "*.jpg" because case is ignored.
    const QString suffix = QFileInfo(FileName).suffix();
    const QString name = QFileInfo(FileName).fileName();
    // "*.ext", or just "*" for a name without extension.
    const QString key = name.contains(QLatin1Char('.')) ? QStringLiteral("*.") + suffix : QStringLiteral("*");
    const QStringList parts = Filter.split(QLatin1Char('|'));
    bool anyList = false;
    // Odd entries are the pattern lists; the descriptions between them are skipped.
    for (qsizetype i = 1; i < parts.size(); i += 2) {
        anyList = true;
        const QString& list = parts[i];
        if (list.isEmpty() || list.contains(QStringLiteral("*.*")) || list.contains(key, Qt::CaseInsensitive))
            return true;
    }
    // Reached with no list only when the filter has no '|', as with an empty one; then every file
    // fits. Otherwise no list matched.
    return !anyList;
}

// An area 400 wide and 300 high at (0, 0) with a text 250 wide gives (75, 150). A text wider than
// the area gets a left edge outside it, so both ends are cut alike.
QPoint EmptyHintPlace(const QRect& Area, int TextWidth)
{
    return {Area.left() + (Area.width() - TextWidth) / 2, Area.top() + Area.height() / 2};
}

TTaskListView::TTaskListView(QWidget* Parent) : QTreeWidget(Parent)
{
    setColumnCount(tcColumnCount);
    // The labels and the widths below follow the order of TTaskColumn; a new column needs an entry
    // in both.
    setHeaderLabels({QString(), QStringLiteral("File name"), QStringLiteral("Output format"),
                     QStringLiteral("Progress"), QStringLiteral("Frame count"), QStringLiteral("Size"),
                     QStringLiteral("File path")});
    static const int widths[tcColumnCount] = {64, 80, 82, 72, 76, 72, 120};
    for (int c = 0; c < tcColumnCount; ++c)
        setColumnWidth(c, DesignPixels(widths[c]));
    for (int c : {tcOutputFormat, tcProgress})
        headerItem()->setTextAlignment(c, Qt::AlignCenter);
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    // Lets the view measure one row for all of them, so rows must stay equally high.
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setIconSize(QSize(DesignPixels(16), DesignPixels(16)));
    setSortingEnabled(false);
    setDragDropMode(QAbstractItemView::DropOnly);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    // A drop's position is not used, so no insertion mark is shown.
    setDropIndicatorShown(false);
    // The selection stays visible when the list loses the focus. The header,
    // also past its last column, in the list's light colours rather than
    // the window's blue.
    QPalette p = palette();
    // The application's palette for this widget, not the one inherited from the window. Its
    // colours are set explicitly below, which keeps the parent's from showing through.
    const QPalette standard = QApplication::palette(this);
    for (const QPalette::ColorRole role : {QPalette::Window, QPalette::Button, QPalette::Light, QPalette::Midlight,
                                           QPalette::Mid, QPalette::Dark, QPalette::Shadow})
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            p.setColor(group, role, standard.color(group, role));
    p.setColor(QPalette::Inactive, QPalette::Highlight, p.color(QPalette::Active, QPalette::Highlight));
    p.setColor(QPalette::Inactive, QPalette::HighlightedText, p.color(QPalette::Active, QPalette::HighlightedText));
    setPalette(p);
}

// The base class paints first, so the hint lies on top of the empty background. The painter must
// open on the viewport, because that is the surface this event belongs to.
void TTaskListView::paintEvent(QPaintEvent* Event)
{
    QTreeWidget::paintEvent(Event);
    if (topLevelItemCount() != 0)
        return;
    QPainter painter(viewport());
    const QRect area = viewport()->rect();
    painter.setClipRect(area);
    QFont font = this->font();
    font.setPointSize(16);
    painter.setFont(font);
    painter.setPen(QColor(128, 128, 128));
    const QFontMetrics metrics(font);
    const QString text = EmptyHint();
    const QPoint at = EmptyHintPlace(area, metrics.horizontalAdvance(text));
    // drawText takes the baseline, so the ascent is added to put the text's top at the computed
    // place: 150 with an ascent of 20 draws at 170.
    painter.drawText(at.x(), at.y() + metrics.ascent(), text);
}

// Web links count as URLs too and pass here; dropEvent sorts them out.
bool TTaskListView::Accepts(const QMimeData* Data) const
{
    return FDropsEnabled && Data && Data->hasUrls();
}

void TTaskListView::dragEnterEvent(QDragEnterEvent* Event)
{
    if (Accepts(Event->mimeData()))
        Event->acceptProposedAction();
    else
        Event->ignore();
}

// Replaces the item view's own test, which depends on the item under the pointer, so files can be
// dropped anywhere in the list, also below the last row.
void TTaskListView::dragMoveEvent(QDragMoveEvent* Event)
{
    if (Accepts(Event->mimeData()))
        Event->acceptProposedAction();
    else
        Event->ignore();
}

void TTaskListView::dropEvent(QDropEvent* Event)
{
    // Tested again, since drops may have been switched off after the drag entered.
    if (!Accepts(Event->mimeData())) {
        Event->ignore();
        return;
    }
    QStringList files;
    // The path is taken percent-encoded, which is pure ASCII, and decoded to raw bytes:
    // "/tmp/a%20b.gif" becomes "/tmp/a b.gif". File names that are not valid UTF-8 thus reach
    // ArgumentText with their bytes unchanged.
    for (const QUrl& url : Event->mimeData()->urls())
        if (url.isLocalFile())
            files << ArgumentText(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString());
    Event->acceptProposedAction();
    // A drop holding only remote URLs is accepted but sends no signal, so receivers never get an
    // empty list.
    if (!files.isEmpty())
        emit FilesDropped(files);
}
