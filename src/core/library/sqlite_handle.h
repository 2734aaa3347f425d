#pragma once
// The library's own handles on SQLite (libsqlite3 called directly): a connection and its
// prepared statements, each owned from the call that makes it and freed by its destructor, with
// every value bound (no value is ever pasted into SQL), and a transaction that rolls back unless
// it was committed. sqlite3.h stays in the .cpp: what the rest of the library needs of its codes
// is named here.
#include "platform/error.h"

#include <QString>
#include <QStringView>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace library::sql {

// A failure of SQLite, with its codes and the system's errno behind it (a full disk, a lock).
class Failure : public platform::Error {
public:
    Failure(const QString &message, int code, int extendedCode, int systemErrno)
        : platform::Error(message), m_code(code), m_extendedCode(extendedCode), m_systemErrno(systemErrno)
    {
    }
    int code() const { return m_code; }
    int extendedCode() const { return m_extendedCode; }
    int systemErrno() const { return m_systemErrno; }

    // Another connection holds the database (a second copy of the program).
    bool isBusy() const;
    // The disk (or the quota, or the process's file size limit) took not all that was written.
    bool isDiskFull() const;
    // The file is not a database, or its pages do not hold together.
    bool isCorrupt() const;
    // A foreign key names a row that is gone (a book removed while its chapter was fetched).
    bool isForeignKey() const;

private:
    int m_code;
    int m_extendedCode;
    int m_systemErrno;
};

class Statement;
class CachedStatement;

class Connection {
public:
    Connection() = default;
    ~Connection();
    Connection(Connection &&other) noexcept;
    Connection &operator=(Connection &&other) noexcept;
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // Opens the file for reading and writing, creating it when missing; a symbolic link is
    // refused. The connection leaves the write-ahead log in place when it closes (nothing is
    // checkpointed into the file) until keepLogOnClose(false): a file that turns out not to be
    // ours is never written. Throws Failure.
    static Connection open(const QString &path);

    bool isOpen() const { return m_db != nullptr; }
    void close();

    // Runs SQL without values (schema, pragmas). Throws Failure.
    void execute(const char *sql);
    Statement prepare(const char *sql);
    // The statement prepared once for the connection's life and kept: each use is reset when it
    // ends, so that no half-read query holds the log back.
    CachedStatement cached(const char *sql);
    // The first column of the first row of a query without values, as a number.
    qint64 number(const char *sql);
    // The same as text.
    QString text(const char *sql);
    qint64 changes() const;

    void keepLogOnClose(bool keep);

private:
    explicit Connection(sqlite3 *db) : m_db(db) { }
    sqlite3 *m_db = nullptr;
    std::unordered_map<std::string, std::unique_ptr<Statement>> m_cache;
};

class Statement {
public:
    ~Statement();
    Statement(Statement &&other) noexcept;
    Statement &operator=(Statement &&) = delete;
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    // Values by position from 1; a text is copied, so it may go before the statement runs.
    Statement &bind(int index, qint64 value);
    Statement &bind(int index, QStringView text);
    Statement &bindNull(int index);

    // The next row: true while there is one. Throws Failure.
    bool step();
    // Runs a statement that returns no rows, to its end.
    void run();
    // Ready to run again with new values.
    void reset();

    qint64 columnNumber(int column) const;
    QString columnText(int column) const;
    // The text without a copy: valid until the next step or reset.
    QStringView columnView(int column) const;
    bool columnIsNull(int column) const;

private:
    friend class Connection;
    Statement(sqlite3 *db, sqlite3_stmt *statement) : m_db(db), m_statement(statement) { }
    sqlite3 *m_db; // the connection, for its error message
    sqlite3_stmt *m_statement;
};

// One use of a kept statement: reset, with its values cleared, when it goes.
class CachedStatement {
public:
    explicit CachedStatement(Statement &statement) : m_statement(statement) { }
    ~CachedStatement() { m_statement.reset(); }
    CachedStatement(const CachedStatement &) = delete;
    CachedStatement &operator=(const CachedStatement &) = delete;
    Statement *operator->() const { return &m_statement; }
    Statement &operator*() const { return m_statement; }

private:
    Statement &m_statement;
};

// BEGIN IMMEDIATE on construction, ROLLBACK on destruction unless commit() ran: every change of
// the library goes in one of these, so a crash leaves each change whole or not at all.
class Transaction {
public:
    explicit Transaction(Connection &connection);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    void commit();

private:
    Connection &m_connection;
    bool m_open = true;
};

} // namespace library::sql
