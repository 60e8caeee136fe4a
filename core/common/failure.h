#pragma once

#include <QString>

#include <exception>
#include <string>

namespace velmo {

// The one failure type that travels through the batch worker. `kind` names the
// sort of failure in the error log ("EngineError", "OSError", ...); `message` is
// what the row's status line shows after "Error: ".
class Failure : public std::exception {
public:
    Failure(QString kind, QString message, QString where = {})
        : m_kind(std::move(kind)), m_message(std::move(message)), m_where(std::move(where)),
          m_what(m_message.toStdString())
    {
    }

    const QString& kind() const { return m_kind; }
    const QString& message() const { return m_message; }
    const QString& where() const { return m_where; }
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    QString m_kind;
    QString m_message;
    QString m_where;
    std::string m_what;
};

// Thrown when Cancel abandons the file in hand. It is not a failure of the file.
class CancelledByUser : public std::exception {
public:
    const char* what() const noexcept override { return "cancelled by user"; }
};

} // namespace velmo
