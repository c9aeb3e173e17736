// The run history as a table, newest first, read from the store a page at a time
// (canFetchMore/fetchMore), so that hundreds of runs open without decoding them all.
#pragma once

#include <QAbstractTableModel>
#include <QList>

#include "services/historystore.h"

class HistoryListModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { DateColumn, ModelColumn, DevicesColumn, ScoreColumn, GpuColumn, CpuColumn, PassesColumn, ColumnCount };
    static constexpr int kPageSize = 40;

    explicit HistoryListModel(HistoryStore &store, QObject *parent = nullptr);

    // Forgets what was read and starts again from the newest run.
    void reload();
    const HistoryEntry *entry(int row) const;
    // Deletes the run of that row from the store and the model.
    bool removeRun(int row);
    int totalRuns() const { return m_total; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

    static QString modelName(LlmModel model);
    // A run's model: the catalogue's name, or a model of the user's choice by its header's
    // name, marked as such, so the two never read alike.
    static QString modelName(const HistoryEntry &entry);
    static QString devicesText(const BenchSummary &summary);
    // "417600 · 41.2 t/s" for a device of the run, "—" when it did not score.
    static QString deviceText(const HistoryEntry &entry, DeviceType device);

private:
    HistoryStore &m_store;
    QList<HistoryEntry> m_entries;
    int m_total = 0;
};
