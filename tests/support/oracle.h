// The tab-separated oracles of tests/support (window_layout.tsv, window_keys.tsv) as the Qt
// window's tests read them.
#pragma once

#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

namespace testing_support {

// The rows of the oracle at `path`: its lines that are neither empty nor comments ('#'), each
// split at its tabs. Nothing when the file cannot be read.
inline QList<QStringList> oracleRows(const QString& path) {
    QFile oracle(path);
    QList<QStringList> rows;
    if (!oracle.open(QIODevice::ReadOnly | QIODevice::Text))
        return rows;
    while (!oracle.atEnd()) {
        QString line = QString::fromUtf8(oracle.readLine());
        if (line.endsWith(u'\n'))
            line.chop(1);
        if (!line.isEmpty() && !line.startsWith(u'#'))
            rows.append(line.split(u'\t'));
    }
    return rows;
}

} // namespace testing_support
