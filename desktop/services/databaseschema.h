// The layout of memcache.dat and how a file reaches it: the three tables of the first
// version, numbered migrations after them (PRAGMA user_version), the integrity check,
// and moving a file that cannot be used out of the way.
#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>

namespace schema {

// Creates the tables of the first version that are missing (each failure logged).
void createBaseTables(QSqlDatabase &db);
// Empty when PRAGMA quick_check passes, else what it found.
QString integrityProblem(QSqlDatabase &db, bool *transient);
// Brings the file to the current version; empty on success, else why it cannot be.
// A file of a newer version is left as it is: its tables keep their meaning.
QString migrate(QSqlDatabase &db, bool *transient);
int userVersion(QSqlDatabase &db);

// Errors that say the file itself is damaged (not a database, corrupt).
bool isDamage(const QSqlError &error);
// Errors that say nothing about the file (busy, locked, full disk, no permission).
bool isTransient(const QSqlError &error);

// Renames path (and its journal files) to "<path>.damaged-<UTC time>"; returns the
// new name, empty when the rename failed.
QString moveAside(const QString &path);

} // namespace schema
