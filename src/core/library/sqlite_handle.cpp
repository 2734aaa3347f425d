/*
 * Turns SQLite's C calls into owned handles, with the errors of opening, preparing, binding and
 * stepping thrown as Failure. A Connection makes Statements, either for one use or kept in its
 * cache by SQL text; values are bound, step() moves from row to row, and the column calls read the
 * current row. The Statements keep the raw connection pointer for error messages, so they must not
 * be used once the Connection is closed. SQLite's own connection mutex is switched off, so callers
 * must take turns on a connection and its statements.
 */
#include "library/sqlite_handle.h"

#include <QFile>
#include <cerrno>
#include <sqlite3.h>
#include <utility>

namespace library::sql {

namespace {

// Throws the failure of the last call on the connection.
[[noreturn]] void fail(sqlite3 *db, int result)
{
    // The connection keeps only its latest error, so codes and message are read before another
    // call can replace them.
    const int extended = db ? sqlite3_extended_errcode(db) : result;
    const int systemErrno = db ? sqlite3_system_errno(db) : 0;
    QString message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString();
    if (message.isEmpty())
        message = QString::fromUtf8(sqlite3_errstr(result));
    // The low byte of an extended code is the primary one: 787, a foreign key failure, gives 787 &
    // 255 = 19, the general constraint code.
    throw Failure(message, result & 0xff, extended, systemErrno);
}

} // namespace

bool Failure::isBusy() const { return m_code == SQLITE_BUSY || m_code == SQLITE_LOCKED; }

bool Failure::isDiskFull() const
{
    if (m_code == SQLITE_FULL)
        return true;
    // A write refused as a whole (by the quota, the file size limit, a disk with no block left)
    // gives an I/O error of the write; SQLite does not always keep the errno behind it.
    return m_extendedCode == SQLITE_IOERR_WRITE
           || (m_code == SQLITE_IOERR && (m_systemErrno == ENOSPC || m_systemErrno == EFBIG || m_systemErrno == EDQUOT));
}

bool Failure::isCorrupt() const { return m_code == SQLITE_CORRUPT || m_code == SQLITE_NOTADB; }

bool Failure::isForeignKey() const { return m_extendedCode == SQLITE_CONSTRAINT_FOREIGNKEY; }

Connection::~Connection() { close(); }

// Kept statements stay valid through a move: they hold the sqlite3 pointer, which does not change,
// and not the address of the Connection.
Connection::Connection(Connection &&other) noexcept
    : m_db(std::exchange(other.m_db, nullptr)), m_cache(std::move(other.m_cache))
{
}

Connection &Connection::operator=(Connection &&other) noexcept
{
    if (this != &other) {
        close();
        m_db = std::exchange(other.m_db, nullptr);
        m_cache = std::move(other.m_cache);
    }
    return *this;
}

Connection Connection::open(const QString &path)
{
    sqlite3 *db = nullptr;
    const QByteArray name = QFile::encodeName(path);
    // SQLite usually hands back a handle even when opening fails, which must be closed too and
    // holds the error message; it is null only when no memory was left for it.
    const int result = sqlite3_open_v2(name.constData(), &db,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW
                                           | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE,
                                       nullptr);
    Connection connection(db); // closes db however this ends
    if (result != SQLITE_OK) {
        if (!db)
            throw Failure(QString::fromUtf8(sqlite3_errstr(result)), result & 0xff, result, 0);
        fail(db, result);
    }
    sqlite3_extended_result_codes(db, 1);
    // Set before any SQL runs, so that a caller who gives up on the file after looking at it
    // closes without a checkpoint.
    connection.keepLogOnClose(true);
    return connection;
}

void Connection::close()
{
    // The kept statements go first: a connection with statements left cannot close.
    m_cache.clear();
    if (m_db) {
        // Statements are all finalised by their owners; a busy close would leak the handle.
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

void Connection::keepLogOnClose(bool keep)
{
    if (m_db)
        sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, keep ? 1 : 0, nullptr);
}


void Connection::execute(const char *sql)
{
    char *error = nullptr;
    const int result = sqlite3_exec(m_db, sql, nullptr, nullptr, &error);
    // Freed at once, before the throw: fail() takes the message from the connection, not from this
    // copy.
    sqlite3_free(error);
    if (result != SQLITE_OK)
        fail(m_db, result);
}

Statement Connection::prepare(const char *sql)
{
    sqlite3_stmt *statement = nullptr;
    // Only the first statement in sql is compiled, since the place where the rest begins is not
    // asked for. The persistent flag tells SQLite that the statement will be kept for long.
    const int result = sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
    if (result != SQLITE_OK) {
        sqlite3_finalize(statement);
        fail(m_db, result);
    }
    return Statement(m_db, statement);
}

CachedStatement Connection::cached(const char *sql)
{
    // The map holds pointers, so a Statement keeps its address when the map grows and a
    // CachedStatement in use stays valid. Two uses of the same SQL at one time would share one
    // statement and its position. If prepare() throws, the entry stays empty and the next call
    // tries again.
    std::unique_ptr<Statement> &kept = m_cache[sql];
    if (!kept)
        kept = std::make_unique<Statement>(prepare(sql));
    return CachedStatement(*kept);
}

qint64 Connection::number(const char *sql)
{
    Statement statement = prepare(sql);
    // No row and a NULL value both give 0, so a query that must tell them apart needs a Statement
    // of its own.
    return statement.step() ? statement.columnNumber(0) : 0;
}

QString Connection::text(const char *sql)
{
    Statement statement = prepare(sql);
    return statement.step() ? statement.columnText(0) : QString();
}

qint64 Connection::changes() const { return sqlite3_changes64(m_db); }

Statement::~Statement() { sqlite3_finalize(m_statement); }

Statement::Statement(Statement &&other) noexcept
    : m_db(other.m_db), m_statement(std::exchange(other.m_statement, nullptr))
{
}

Statement &Statement::bind(int index, qint64 value)
{
    const int result = sqlite3_bind_int64(m_statement, index, value);
    if (result != SQLITE_OK)
        fail(m_db, result);
    return *this;
}

Statement &Statement::bind(int index, QStringView text)
{
    // An empty text is the empty text, never NULL: utf16() of an empty view may be null.
    static const char16_t empty = 0;
    // A null pointer would bind NULL, hence the address of a static character; the length given is
    // still 0. Lengths are in bytes: three UTF-16 units are passed as 6.
    const void *data = text.isEmpty() ? &empty : static_cast<const void *>(text.utf16());
    const int result =
        sqlite3_bind_text16(m_statement, index, data, int(text.size() * qsizetype(sizeof(char16_t))), SQLITE_TRANSIENT);
    if (result != SQLITE_OK)
        fail(m_db, result);
    return *this;
}

Statement &Statement::bindNull(int index)
{
    const int result = sqlite3_bind_null(m_statement, index);
    if (result != SQLITE_OK)
        fail(m_db, result);
    return *this;
}

bool Statement::step()
{
    const int result = sqlite3_step(m_statement);
    if (result == SQLITE_ROW)
        return true;
    if (result == SQLITE_DONE)
        return false;
    // Ends the failed run so that the statement holds no lock and can be used again. The reset
    // reports the same error once more, so fail() still finds it on the connection.
    sqlite3_reset(m_statement);
    fail(m_db, result);
}

void Statement::run()
{
    // Rows are passed over unread. The reset after the loop ends the run but keeps the bound
    // values; reset() clears those too, so a value forgotten at the next use is NULL and not the
    // one from before.
    while (step()) { }
    sqlite3_reset(m_statement);
}

void Statement::reset()
{
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
}

qint64 Statement::columnNumber(int column) const { return sqlite3_column_int64(m_statement, column); }

QStringView Statement::columnView(int column) const
{
    // The text is asked for first because that call converts it to UTF-16; the byte count then
    // belongs to the converted text. 6 bytes make a view of 3 units.
    const void *data = sqlite3_column_text16(m_statement, column);
    const int bytes = sqlite3_column_bytes16(m_statement, column);
    if (!data)
        return {};
    return QStringView(static_cast<const char16_t *>(data), qsizetype(bytes) / qsizetype(sizeof(char16_t)));
}

QString Statement::columnText(int column) const { return columnView(column).toString(); }

bool Statement::columnIsNull(int column) const { return sqlite3_column_type(m_statement, column) == SQLITE_NULL; }

// IMMEDIATE takes the write lock at the start, so a busy database shows here and not halfway
// through the changes. If this throws, no destructor runs and there is nothing to roll back.
// Transactions do not nest: a second BEGIN on the connection fails.
Transaction::Transaction(Connection &connection) : m_connection(connection) { m_connection.execute("BEGIN IMMEDIATE"); }

Transaction::~Transaction()
{
    if (m_open) {
        try {
            m_connection.execute("ROLLBACK");
        } catch (const Failure &) {
            // SQLite has rolled back already (a full disk, an I/O error ends the transaction).
        }
    }
}

void Transaction::commit()
{
    // If COMMIT throws, m_open is still true and the destructor rolls back.
    m_connection.execute("COMMIT");
    m_open = false;
}

} // namespace library::sql
