/*
 * Serves stored runs to a Qt view as a flat table that grows as the view asks for more. reload
 * empties the rows and takes the store's count; the view then sees that fewer rows are held than
 * exist and calls fetchMore, which appends the next page. The number of rows held doubles as the
 * offset into the store, so rows and store must keep the same order and lose runs together, as
 * removeRun sees to.
 */
#include "services/historylistmodel.h"

#include <QDateTime>
#include <QStringList>

#include "orchestration/runfigures.h"
#include "services/historyexport.h"
#include "services/historysamples.h"

HistoryListModel::HistoryListModel(HistoryStore &store, QObject *parent) : QAbstractTableModel(parent), m_store(store)
{
    reload();
}

void HistoryListModel::reload()
{
    beginResetModel();
    m_entries.clear();
    // Only the count is read here; with no rows held and a total above 0, canFetchMore turns true
    // and the first page follows.
    m_total = m_store.count();
    endResetModel();
}

const HistoryEntry *HistoryListModel::entry(int row) const
{
    // The pointer leads into m_entries, so it holds only until the next reload, fetch or removal.
    return row >= 0 && row < m_entries.size() ? &m_entries[row] : nullptr;
}

bool HistoryListModel::removeRun(int row)
{
    const HistoryEntry *e = entry(row);
    // The store goes first: if it deletes nothing, the row stays and the view is not told of a
    // removal.
    if (!e || !m_store.remove(e->id))
        return false;
    beginRemoveRows(QModelIndex(), row, row);
    m_entries.removeAt(row);
    // Keeps canFetchMore exact: with 40 of 95 rows held, one removal leaves 39 of 94, and offset
    // 39 is the next unread run.
    --m_total;
    endRemoveRows();
    return true;
}

int HistoryListModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a cell, and cells have no children in a flat table.
    return parent.isValid() ? 0 : int(m_entries.size());
}

int HistoryListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

bool HistoryListModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && m_entries.size() < m_total;
}

void HistoryListModel::fetchMore(const QModelIndex &parent)
{
    if (!canFetchMore(parent))
        return;
    // With 95 runs the pages start at 0, 40 and 80, and the last brings 15.
    const QList<HistoryEntry> more = m_store.page(int(m_entries.size()), kPageSize);
    if (more.isEmpty()) {
        m_total = int(m_entries.size()); // rows went away under us: stop asking
        return;
    }
    // Qt wants the last row inclusive: 15 runs added to 80 are rows 80 to 94.
    beginInsertRows(QModelIndex(), int(m_entries.size()), int(m_entries.size() + more.size() - 1));
    m_entries.append(more);
    endInsertRows();
}

QString HistoryListModel::modelName(LlmModel model)
{
    return model == LlmModel::QianWen ? tr("通义千问 7B") : tr("猎户星空 14B");
}

QString HistoryListModel::modelName(const HistoryEntry &entry)
{
    // Custom must be caught before the other overload, which gives any value but QianWen the
    // second name.
    if (entry.model != LlmModel::Custom)
        return modelName(entry.model);
    const QString name = entry.identity.isValid() ? entry.identity.displayName() : tr("未知文件");
    return tr("%1（自定义模型）").arg(name);
}

QString HistoryListModel::devicesText(const BenchSummary &s)
{
    QStringList names;
    // The fixed list puts GPU first, whatever order the summary holds.
    for (DeviceType t : {DeviceType::GPU, DeviceType::CPU})
        if (s.deviceTypes.contains(t))
            names << (t == DeviceType::GPU ? QStringLiteral("GPU") : QStringLiteral("CPU"));
    return names.join(QStringLiteral(" + "));
}

QString HistoryListModel::deviceText(const HistoryEntry &e, DeviceType device)
{
    const auto it = e.summary.deviceResults.constFind(device);
    if (it == e.summary.deviceResults.constEnd() || !it->started || it->score <= 0)
        return QStringLiteral("—");
    const double rate = historyexport::figuresOf(e, device).generationRate;
    // Written as a negation so that a NaN rate also falls back to the score alone.
    if (!(rate > 0))
        return QString::number(it->score);
    return QStringLiteral("%1 · %2 t/s")
        .arg(it->score)
        .arg(runfigures::formatValue(runfigures::Figure::GenerationRate, rate));
}

QVariant HistoryListModel::data(const QModelIndex &index, int role) const
{
    const HistoryEntry *e = entry(index.row());
    if (!e || !index.isValid())
        return QVariant();
    // Gives a view the run's id from any column, without parsing shown text.
    if (role == Qt::UserRole)
        return e->id;
    // Which file it was: the digest that keeps a custom model apart from the catalogue's.
    if (role == Qt::ToolTipRole && index.column() == ModelColumn && e->identity.isValid())
        return QStringLiteral("%1\nSHA-256 %2").arg(e->identity.fileName, e->identity.sha256);
    if (role == Qt::TextAlignmentRole)
        return QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    if (role != Qt::DisplayRole)
        return QVariant();
    switch (index.column()) {
    case DateColumn:
        return QDateTime::fromSecsSinceEpoch(e->createtime).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    case ModelColumn:
        return modelName(*e);
    case DevicesColumn:
        return devicesText(e->summary);
    case ScoreColumn:
        return e->score;
    case GpuColumn:
        return deviceText(*e, DeviceType::GPU);
    case CpuColumn:
        return deviceText(*e, DeviceType::CPU);
    case PassesColumn:
        return storedPasses(*e);
    default:
        return QVariant();
    }
}

QVariant HistoryListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Row headers and other roles keep Qt's defaults, which number the rows from 1.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case DateColumn:
        return tr("日期");
    case ModelColumn:
        return tr("模型");
    case DevicesColumn:
        return tr("设备");
    case ScoreColumn:
        return tr("总分");
    case GpuColumn:
        return tr("GPU 分数 · 生成速度");
    case CpuColumn:
        return tr("CPU 分数 · 生成速度");
    case PassesColumn:
        return tr("次数");
    default:
        return QVariant();
    }
}
