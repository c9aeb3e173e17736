/*
 * Lists the stored runs and shows below them either the score trend, a comparison of two runs or a
 * notice that there are none. A selection in the table goes through onSelectionChanged into
 * m_chosen, a list of run ids in the order they were chosen; chosenEntries turns those ids into
 * entries sorted by time, and the detail view, the buttons, opening, deleting and the CSV export
 * work from that. Reloading the model drops the selection, so m_chosen has to be emptied with it.
 * Showing the page fills the list at once and draws the chart a moment later, while refresh does
 * both in one go.
 */
#include "shell/historypage.h"

#include <QBuffer>
#include <QImage>
#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QFileDialog>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTableView>
#include <QTableWidget>
#include <QShowEvent>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "orchestration/noisefloor.h"
#include "orchestration/wholefile.h"
#include "services/historyexport.h"
#include "services/historysamples.h"
#include "services/historylistmodel.h"
#include "shell/exitconfirmdialog.h"
#include "shell/historycharts.h"

namespace {

QLabel *label(QWidget *parent, const char *name, const QRect &geometry, const QString &text = QString())
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    l->setGeometry(geometry);
    return l;
}

QPushButton *button(QWidget *parent, const char *name, const QRect &geometry, const QString &text)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setGeometry(geometry);
    b->setCursor(Qt::PointingHandCursor);
    // A click leaves the focus alone, and only Tab brings it here. With autoDefault, Enter presses
    // the focused button just as Space does.
    b->setFocusPolicy(Qt::TabFocus);
    b->setAutoDefault(true);
    return b;
}

// The view owns its chart; the one it had goes.
void replaceChart(QChartView *view, QChart *chart)
{
    // QChartView hands the previous chart back to the caller on setChart, so it is fetched first
    // and deleted after the swap. The view needs a chart object at all times, hence an empty one
    // in place of null.
    QChart *old = view->chart();
    view->setChart(chart ? chart : new QChart);
    delete old;
}

QString shortTime(qint64 seconds)
{
    // Two runs can end within one minute: the seconds tell them apart.
    return QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("MM-dd HH:mm:ss"));
}

// Per cent from the older to the newer value, both as the table shows them; NaN when
// either is not a number or the older one is 0.
double shownChange(const QString &older, const QString &newer)
{
    bool okOlder = false;
    bool okNewer = false;
    const double a = older.toDouble(&okOlder);
    const double b = newer.toDouble(&okNewer);
    // A text that does not parse as a number ends here, as does an older value of 0, which would
    // divide by zero.
    if (!okOlder || !okNewer || a == 0)
        return qQNaN();
    // The older value is the base, so the order of the arguments matters: 4.0 to 5.0 gives 25,
    // while 5.0 to 4.0 gives -20.
    return (b - a) / a * 100;
}

} // namespace

// Builds the widgets at fixed positions and wires them; the page asks for its rows later, in
// showEvent or refresh. The store is kept by reference and must outlive the page.
HistoryPage::HistoryPage(HistoryStore &store, QWidget *parent) : QWidget(parent), m_store(store)
{
    setObjectName(QStringLiteral("historypage"));
    // Without this attribute a QWidget subclass does not paint the background a style sheet gives
    // it.
    setAttribute(Qt::WA_StyledBackground);

    label(this, "history_title_label", QRect(40, 46, 400, 32), tr("历史记录"));
    m_exportCsv = button(this, "history_export_csv_btn", QRect(640, 52, 110, 24), tr("导出 CSV"));
    m_exportChart = button(this, "history_export_chart_btn", QRect(760, 52, 120, 24), tr("导出图表"));
    // One line of text with several uses: guidance for the list, the two times of a comparison,
    // and the outcome of an export. The latest writer wins.
    m_hint = label(this, "history_hint_label", QRect(40, 80, 840, 22));

    m_model = new HistoryListModel(store, this);
    // A zero-interval timer, not a queued call: a queued call ran straight after the
    // list's paint, before the window took any input, so the list and the chart stalled
    // it as one. A timer waits its turn behind the timers and input already due.
    m_trendLater = new QTimer(this);
    m_trendLater->setSingleShot(true);
    m_trendLater->setInterval(0);
    // If a run was chosen before the timer fired, onSelectionChanged has already set the detail
    // view, and drawing the trend now could replace a comparison.
    connect(m_trendLater, &QTimer::timeout, this, [this] {
        if (m_chosen.isEmpty())
            showTrend();
    });
    m_table = new QTableView(this);
    m_table->setObjectName(QStringLiteral("history_table"));
    m_table->setGeometry(40, 106, 840, 190);
    m_table->setModel(m_model);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Each click toggles its row without a modifier key; onSelectionChanged keeps the number of
    // chosen runs to two.
    m_table->setSelectionMode(QAbstractItemView::MultiSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab reaches the list, the arrows move in it and Space chooses a run; a click
    // leaves the focus where it was.
    m_table->setFocusPolicy(Qt::TabFocus);
    m_table->setShowGrid(false);
    m_table->setWordWrap(false);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setDefaultSectionSize(28);
    m_table->horizontalHeader()->setHighlightSections(false);
    m_table->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The widths add up to 820 of the table's 840 pixels, and the last column stretches over what
    // is left. A column added to the model without a width here would get 0 and stay invisible.
    const int widths[HistoryListModel::ColumnCount] = {130, 110, 90, 90, 175, 175, 50};
    for (int c = 0; c < HistoryListModel::ColumnCount; ++c)
        m_table->setColumnWidth(c, widths[c]);
    m_table->horizontalHeader()->setStretchLastSection(true);
    // This has to follow setModel, which gives the view a new selection model; a connection made
    // earlier would listen to the old one.
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this, &HistoryPage::onSelectionChanged);
    // Opens the run under the pointer, whatever is selected. The model name goes out before the
    // summary, in the same order as in onOpenBtnClicked.
    connect(m_table, &QTableView::doubleClicked, this, [this](const QModelIndex &index) {
        if (const HistoryEntry *e = m_model->entry(index.row())) {
            emit sig_showRunModel(e->identity.displayName());
            emit sig_showRun(e->fullSummary());
        }
    });
    // A reset (refresh, delete) drops the selection without a selectionChanged signal.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] { m_chosen.clear(); });

    // The pages are picked by index through TrendDetail, ComparisonDetail and EmptyDetail, so the
    // order of the addWidget calls below must match those constants. The stack takes ownership of
    // the pages, which is why they are created without a parent.
    m_detail = new QStackedWidget(this);
    m_detail->setObjectName(QStringLiteral("history_detail"));
    m_detail->setGeometry(40, 304, 840, 212);
    auto *trend = new QWidget;
    m_trendView = historycharts::chartView(trend, "history_trend_chart", QRect(0, 0, 840, 212));
    m_detail->addWidget(trend);
    auto *comparison = new QWidget;
    m_compareTable = new QTableWidget(comparison);
    m_compareTable->setObjectName(QStringLiteral("history_compare_table"));
    // Wide enough for the longest figure name and a change with its verdict in either
    // language; the chart takes the rest.
    m_compareTable->setGeometry(0, 0, 500, 212);
    m_compareTable->setColumnCount(4);
    m_compareTable->verticalHeader()->hide();
    m_compareTable->verticalHeader()->setDefaultSectionSize(18);
    m_compareTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_compareTable->setSelectionMode(QAbstractItemView::NoSelection);
    m_compareTable->setFocusPolicy(Qt::NoFocus);
    m_compareTable->setShowGrid(false);
    m_compareTable->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_compareTable->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The change column holds the verdict beside the change.
    const int compareWidths[] = {130, 64, 64};
    // The first three columns take 258 of the 500 pixels; the change column stretches over the
    // rest.
    for (int c = 0; c < 3; ++c)
        m_compareTable->setColumnWidth(c, compareWidths[c]);
    m_compareTable->horizontalHeader()->setStretchLastSection(true);
    m_compareView = historycharts::chartView(comparison, "history_compare_chart", QRect(510, 0, 330, 212));
    m_detail->addWidget(comparison);
    auto *empty = new QWidget;
    m_empty = label(empty, "history_empty_label", QRect(0, 40, 840, 120),
                    tr("暂无历史记录\n完成一次测试后，结果会保存在这里"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_detail->addWidget(empty);

    m_open = button(this, "history_open_btn", QRect(40, 524, 160, 44), tr("查看结果"));
    m_delete = button(this, "history_delete_btn", QRect(216, 524, 160, 44), tr("删除"));
    auto *back = button(this, "history_back_btn", QRect(720, 524, 160, 44), tr("返回"));
    connect(m_open, &QPushButton::clicked, this, &HistoryPage::onOpenBtnClicked);
    connect(m_delete, &QPushButton::clicked, this, &HistoryPage::onDeleteBtnClicked);
    connect(back, &QPushButton::clicked, this, &HistoryPage::sig_back);
    connect(m_exportCsv, &QPushButton::clicked, this, &HistoryPage::onExportCsvBtnClicked);
    connect(m_exportChart, &QPushButton::clicked, this, &HistoryPage::onExportChartBtnClicked);
}

HistoryPage::~HistoryPage() = default;

// Reloads list, chart and buttons in one call, as needed after a delete. The selection is lost,
// and showTrend replaces a comparison that was open.
void HistoryPage::refresh()
{
    // The chart is drawn below, so a pending timer would only draw it a second time.
    m_trendLater->stop();
    m_model->reload();
    m_chosen.clear();
    // The first page only; the view asks for more as it scrolls.
    if (m_model->canFetchMore(QModelIndex()))
        m_model->fetchMore(QModelIndex());
    showTrend();
    updateButtons();
}

void HistoryPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. Reloading then would throw away the user's selection.
    if (!event->spontaneous())
        refreshInSteps();
}

// Does the work of refresh in two parts: the list and the buttons now, the trend chart and its
// hint when m_trendLater fires.
void HistoryPage::refreshInSteps()
{
    m_model->reload();
    m_chosen.clear();
    if (m_model->canFetchMore(QModelIndex()))
        m_model->fetchMore(QModelIndex());
    updateButtons();
    // Clears the chart of the previous visit, so that it does not stand beside the new list until
    // the timer draws the current one.
    replaceChart(m_trendView, nullptr);
    m_detail->setCurrentIndex(m_model->totalRuns() == 0 ? EmptyDetail : TrendDetail);
    m_trendLater->start();
}

// Selects rows from code through the same path as clicks: each select call runs
// onSelectionChanged. Of the rows 0, 3 and 7, the last two therefore stay selected.
void HistoryPage::selectRows(const QList<int> &rows)
{
    m_table->clearSelection();
    for (int row : rows) {
        // The model holds just the pages fetched so far, so pages are added until the row exists
        // or the store has no more.
        while (row >= m_model->rowCount() && m_model->canFetchMore(QModelIndex()))
            m_model->fetchMore(QModelIndex());
        m_table->selectionModel()->select(m_model->index(row, 0),
                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
}

// Brings m_chosen in line with the table while keeping the order of choosing, which the selection
// model does not record. Ids that are no longer selected go, new ones are appended. With 5 and 9
// chosen, a click on run 7 gives 5, 9, 7; then 5 is dropped and 9 and 7 are compared.
void HistoryPage::onSelectionChanged()
{
    // The deselecting below emits selectionChanged again at once; without this guard the nested
    // call would change m_chosen in the middle of the trimming loop.
    if (m_selecting)
        return;
    QList<qint64> selected;
    for (const QModelIndex &index : m_table->selectionModel()->selectedRows())
        if (const HistoryEntry *e = m_model->entry(index.row()))
            selected << e->id;
    m_chosen.erase(std::remove_if(m_chosen.begin(), m_chosen.end(), [&](qint64 id) { return !selected.contains(id); }),
                   m_chosen.end());
    for (qint64 id : selected)
        if (!m_chosen.contains(id))
            m_chosen << id;
    // A third choice replaces the first: a comparison is always of two runs.
    if (m_chosen.size() > 2) {
        m_selecting = true;
        while (m_chosen.size() > 2) {
            // Taken from the list first, then deselected in the table, so both agree when the loop
            // ends.
            const qint64 drop = m_chosen.takeFirst();
            for (int row = 0; row < m_model->rowCount(); ++row)
                if (m_model->entry(row)->id == drop)
                    m_table->selectionModel()->select(m_model->index(row, 0),
                                                      QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
        }
        m_selecting = false;
    }
    // Two runs open the comparison; with one or none the trend is drawn again from the store.
    const QList<HistoryEntry> chosen = chosenEntries();
    if (chosen.size() == 2)
        showComparison(chosen[0], chosen[1]);
    else
        showTrend();
    updateButtons();
}

// Copies the chosen entries out of the model, oldest first whatever the order of the clicks.
// Callers rely on this: of two entries, the first is the base of the comparison. The search covers
// the loaded rows, which is where the ids came from.
QList<HistoryEntry> HistoryPage::chosenEntries() const
{
    QList<HistoryEntry> list;
    for (qint64 id : m_chosen)
        for (int row = 0; row < m_model->rowCount(); ++row)
            if (m_model->entry(row)->id == id)
                list << *m_model->entry(row);
    // Equal times are ordered by id, so the same two runs cannot swap places between calls.
    std::sort(list.begin(), list.end(), [](const HistoryEntry &a, const HistoryEntry &b) {
        return a.createtime != b.createtime ? a.createtime < b.createtime : a.id < b.id;
    });
    return list;
}

void HistoryPage::showTrend()
{
    const int total = m_model->totalRuns();
    if (total == 0) {
        replaceChart(m_trendView, nullptr);
        m_detail->setCurrentIndex(EmptyDetail);
        m_hint->setText(QString());
        return;
    }
    // Read from the store rather than the model, because the model may hold only its first pages
    // while the trend spans the history.
    replaceChart(m_trendView, historycharts::trendChart(m_store.trend(), font()));
    m_detail->setCurrentIndex(TrendDetail);
    m_hint->setText(total == 1 ? tr("只有一次测试：再测一次即可看到分数的变化。单击一行可查看该次结果。")
                             : tr("单击选择一次测试查看结果；再选一次，即可并排对比两次测试。"));
}

QString HistoryPage::verdictLabel(Verdict v)
{
    // TooFewRuns leaves the switch for the return below it, which also gives a value outside the
    // enum a text. Having no default label lets a compiler warn when a new verdict is not handled.
    switch (v) {
    case Verdict::Faster:
        return tr("更快");
    case Verdict::Slower:
        return tr("更慢");
    case Verdict::NoDifference:
        return tr("未见差异");
    case Verdict::OneRunEach:
        return tr("各一次：无法判断");
    case Verdict::TooFewRuns:
        break;
    }
    return tr("次数太少：无法判断");
}

// Fills the table with one row per figure and draws the bars beside it. The values come from
// historyexport::compare, the judgement from compareRuns over both runs' samples; the two are
// joined by device and figure. The older run must come first, since the changes are measured
// against it.
void HistoryPage::showComparison(const HistoryEntry &older, const HistoryEntry &newer)
{
    using runfigures::Figure;
    const QList<historyexport::ComparisonRow> rows = historyexport::compare(older, newer);
    // The verdict decides what the change may claim: a percentage alone only where the
    // passes of the two runs tell the runs apart.
    const RunSamples olderSamples = samplesFromHistory(older);
    const RunSamples newerSamples = samplesFromHistory(newer);
    const QList<FigureComparison> verdicts = compareRuns(olderSamples, newerSamples);
    // The passes of a run vary less than the machine does between runs: a change smaller
    // than what the noisier run's machine noise can hide is not told as one.
    const double loopCv = std::max(olderSamples.noise.value(QStringLiteral("loop_cv")).toDouble(),
                                   newerSamples.noise.value(QStringLiteral("loop_cv")).toDouble());
    const double floor = noiseFloorDifference(loopCv);
    m_compareTable->clearContents();
    // A previous comparison may have left its note spanning four columns; if that span stayed, it
    // would cover a figure's cells when the row count differs.
    m_compareTable->clearSpans();
    m_compareTable->setRowCount(int(rows.size()));
    // The runs' times, to the second, stand in the hint above and in the chart's legend.
    m_compareTable->setHorizontalHeaderLabels({tr("项目"), tr("较早"), tr("较新"), tr("变化")});
    for (int i = 0; i < rows.size(); ++i) {
        const historyexport::ComparisonRow &r = rows[i];
        const QString device = r.device == DeviceType::GPU ? QStringLiteral("GPU") : QStringLiteral("CPU");
        m_compareTable->setItem(i, 0, new QTableWidgetItem(device + QLatin1Char(' ') + runfigures::figureName(r.figure)));
        const QString olderText = runfigures::formatValue(r.figure, r.older);
        const QString newerText = runfigures::formatValue(r.figure, r.newer);
        m_compareTable->setItem(i, 1, new QTableWidgetItem(olderText));
        m_compareTable->setItem(i, 2, new QTableWidgetItem(newerText));
        // Matched by device and figure, not by position, so the two lists need not have the same
        // order or length.
        const auto found = std::find_if(verdicts.cbegin(), verdicts.cend(), [&](const FigureComparison &c) {
            return c.devicetype == int(r.device) && c.figure == int(r.figure);
        });
        // A figure without a verdict is treated as having too few runs.
        const Verdict verdict = found != verdicts.cend() ? found->verdict : Verdict::TooFewRuns;
        // The verdict is tested first because it can be Faster or Slower only if a match was
        // found; that makes reading found->ratio valid. With a floor of 0.05, a ratio of 1.03 is
        // within the noise and 1.08 is not.
        const bool belowNoise = (verdict == Verdict::Faster || verdict == Verdict::Slower) && floor > 0 &&
                                std::abs(found->ratio.ratio - 1) < floor;
        const bool decided = (verdict == Verdict::Faster || verdict == Verdict::Slower) && !belowNoise;
        // The change of the values as shown, so that "3 → 3" never reads as a change.
        const double shown = shownChange(olderText, newerText);
        auto *change = new QTableWidgetItem(runfigures::formatChange(shown) + QStringLiteral(" · ") +
                                            (belowNoise ? tr("在本机波动内") : verdictLabel(verdict)));
        change->setToolTip(change->text());
        // Two values with the same text count as no change and stay grey, even if the raw numbers
        // differ slightly.
        const int better = shown == 0 ? 0 : r.better;
        // Colour needs a decided verdict and follows r.better, not the sign of the percentage.
        // Undecided changes and those within the noise are grey.
        change->setForeground(QColor(decided && better > 0   ? QLatin1String(historycharts::kAccent)
                                     : decided && better < 0 ? QLatin1String("#e5484d")
                                                             : QLatin1String("#999999")));
        m_compareTable->setItem(i, 3, change);
    }
    // The floor under the verdicts it bounds, across the table.
    if (floor > 0) {
        // Appended after the figure rows. Both numbers are fractions turned into per cent: a
        // loopCv of 0.012 reads 1.2 and a floor of 0.034 reads 3.
        const int row = m_compareTable->rowCount();
        m_compareTable->setRowCount(row + 1);
        auto *note = new QTableWidgetItem(tr("本机自身速度波动 %1 %，低于约 %2 % 的差异无法区分")
                                              .arg(loopCv * 100, 0, 'f', 1)
                                              .arg(std::round(floor * 100), 0, 'f', 0));
        note->setToolTip(note->text());
        note->setForeground(QColor(QLatin1String("#999999")));
        m_compareTable->setItem(row, 0, note);
        m_compareTable->setSpan(row, 0, 1, 4);
        // Two lines, so that the longer languages wrap rather than cut it.
        m_compareTable->setRowHeight(row, 2 * m_compareTable->verticalHeader()->defaultSectionSize());
    }
    replaceChart(m_compareView, historycharts::comparisonChart(older, newer, font()));
    m_detail->setCurrentIndex(ComparisonDetail);
    m_hint->setText(tr("对比 %1 与 %2：变化以较早的一次为基准，蓝色为更好，红色为更差。")
                      .arg(shortTime(older.createtime), shortTime(newer.createtime)));
}

// Opening needs exactly one run, deleting takes one or two, and the exports need only a stored run
// because they also work without a selection. Call this after a change to m_chosen or to the
// model.
void HistoryPage::updateButtons()
{
    m_open->setEnabled(m_chosen.size() == 1);
    m_delete->setEnabled(!m_chosen.isEmpty());
    m_exportCsv->setEnabled(m_model->totalRuns() > 0);
    m_exportChart->setEnabled(m_model->totalRuns() > 0);
}

void HistoryPage::onOpenBtnClicked()
{
    const QList<HistoryEntry> chosen = chosenEntries();
    if (chosen.size() == 1) {
        // The entry is a copy held by the local list, so it stays valid even if a receiver of the
        // first signal reloads the model.
        emit sig_showRunModel(chosen.first().identity.displayName());
        emit sig_showRun(chosen.first().fullSummary());
    }
}

// Blocks in the dialog's own event loop until the user answers; closing the dialog counts as no.
bool HistoryPage::confirmDelete()
{
    ExitConfirmDialog dialog(ExitConfirmDialog::DeleteRuns, window());
    return dialog.exec() == QDialog::Accepted;
}

void HistoryPage::onDeleteBtnClicked()
{
    // With nothing chosen the question is not even asked.
    if (m_chosen.isEmpty() || !confirmDelete())
        return;
    for (qint64 id : m_chosen)
        m_store.remove(id);
    // Comes after the loop because it empties m_chosen, the list being walked, and reloads the
    // rows without the removed runs.
    refresh();
}

// The selection decides the content: two runs give a comparison, one gives that run, none gives
// the whole history. The last case reads from the store, so it includes runs the list has not
// fetched yet.
bool HistoryPage::exportCsv(const QString &path, QString *error) const
{
    const QList<HistoryEntry> chosen = chosenEntries();
    QByteArray bytes;
    if (chosen.size() == 2)
        bytes = historyexport::comparisonCsv(chosen[0], chosen[1]);
    else if (chosen.size() == 1)
        bytes = historyexport::runsCsv(chosen);
    else
        bytes = historyexport::runsCsv(m_store.page(0, m_model->totalRuns()));
    return writeWholeFile(path, bytes, error);
}

// Exports the chart in view: the comparison if that page is open, otherwise the trend.
bool HistoryPage::exportChartPng(const QString &path, QString *error) const
{
    QChartView *view = m_detail->currentIndex() == ComparisonDetail ? m_compareView : m_trendView;
    // Drawn at twice its size, at least 1200 pixels wide, so that it reads when shared.
    const qreal scale = std::max(2.0, 1200.0 / std::max(1, view->width()));
    // The 840 x 212 trend view is scaled by 2 to 1680 x 424; the 330 pixel wide comparison needs
    // about 3.64 to reach 1200. A width of 0 is raised to 1 before the division.
    QImage image((QSizeF(view->size()) * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    // With the ratio set, painting uses the view's own coordinates and fills the image; otherwise
    // the chart would take up only its top left corner.
    image.setDevicePixelRatio(scale);
    // A new QImage has undefined pixels, so it is filled before anything is painted on it.
    image.fill(Qt::white);
    // QGraphicsView has its own render, which hides the one from QWidget; the qualified name
    // reaches the version that paints the widget into an image.
    view->QWidget::render(&image);
    // Encoded in memory first, so a failed encoding returns before the target file is touched.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) {
        if (error)
            *error = tr("图表无法生成");
        return false;
    }
    return writeWholeFile(path, png, error);
}

void HistoryPage::onExportCsvBtnClicked()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The suggested name follows the same test for two runs that exportCsv uses to choose the
    // content.
    const QString name = m_chosen.size() == 2 ? QStringLiteral("zyntra-comparison.csv") : QStringLiteral("zyntra-history.csv");
    const QString path = QFileDialog::getSaveFileName(this, tr("导出 CSV"), dir + QLatin1Char('/') + name,
                                                      QStringLiteral("CSV (*.csv)"));
    // An empty path means the user cancelled; the hint keeps its text.
    if (path.isEmpty())
        return;
    QString error;
    // The export runs as the condition, so error is already filled when the failure text is put
    // together. The message stays until the next change of selection or reload rewrites the hint.
    m_hint->setText(exportCsv(path, &error) ? tr("已导出：%1").arg(path) : tr("导出失败：%1").arg(error));
}

void HistoryPage::onExportChartBtnClicked()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString path = QFileDialog::getSaveFileName(this, tr("导出图表"), dir + QStringLiteral("/zyntra-chart.png"),
                                                      QStringLiteral("PNG (*.png)"));
    if (path.isEmpty())
        return;
    QString error;
    // As with the CSV, the outcome replaces the hint, and error is read only after exportChartPng
    // has returned.
    m_hint->setText(exportChartPng(path, &error) ? tr("已导出：%1").arg(path) : tr("导出失败：%1").arg(error));
}
