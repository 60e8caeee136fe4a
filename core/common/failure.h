#pragma once

#include <QString>

#include <exception>
#include <string>

namespace velmo {

// The one failure type that travels through the batch worker. `kind` names the
// sort of failure in the error log ("EngineError", "OSError", ...); `message` is
// what the row's status line shows after "Error: ". A failure of the engine also
// carries the engine's last lines of output, which only the error log shows.
class Failure : public std::exception {
public:
    Failure(QString kind, QString message, QString where = {}, QString engineOutput = {})
        : m_kind(std::move(kind)), m_message(std::move(message)), m_where(std::move(where)),
          m_engineOutput(std::move(engineOutput)), m_what(m_message.toStdString())
    {
    }

    const QString& kind() const { return m_kind; }
    const QString& message() const { return m_message; }
    const QString& where() const { return m_where; }
    const QString& engineOutput() const { return m_engineOutput; }
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    QString m_kind;
    QString m_message;
    QString m_where;
    QString m_engineOutput;
    std::string m_what;
};

// Thrown when Cancel abandons the file in hand. It is not a failure of the file.
class CancelledByUser : public std::exception {
public:
    const char* what() const noexcept override { return "cancelled by user"; }
};

} // namespace velmo
