#pragma once

// The output of a pass over a text: stretches of the text that go out as
// they stand are gathered and appended in one piece, so a run of tokens that
// stay costs one append, not one per token. Shared by the script and the
// style sheet passes.

#include <QString>
#include <QStringView>

namespace mConditions {

class PassOutput
{
public:
    PassOutput(QStringView source, qsizetype reserve) : m_source(source) { m_out.reserve(reserve); }

    // The source's characters [from, to).
    void copy(qsizetype from, qsizetype to)
    {
        if (from == m_to) {
            m_to = to;
            return;
        }
        flush();
        m_from = from;
        m_to = to;
    }
    void add(QChar c)
    {
        flush();
        m_out.append(c);
    }
    void add(QStringView text)
    {
        flush();
        m_out.append(text);
    }
    bool isEmpty() const { return m_to == m_from && m_out.isEmpty(); }
    QChar back() const { return m_to > m_from ? m_source[m_to - 1] : m_out.back(); }
    // Takes back the last character written.
    void chopOne()
    {
        if (m_to > m_from)
            --m_to;
        else
            m_out.chop(1);
    }
    QString take()
    {
        flush();
        return std::move(m_out);
    }

private:
    void flush()
    {
        if (m_to > m_from)
            m_out.append(m_source.mid(m_from, m_to - m_from));
        m_from = m_to = -1;
    }

    QStringView m_source;
    QString m_out;
    qsizetype m_from = -1;
    qsizetype m_to = -1;
};

}  // namespace mConditions
