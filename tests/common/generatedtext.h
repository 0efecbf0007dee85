#ifndef GENERATEDTEXT_H
#define GENERATEDTEXT_H

// Documentation that is generated from the code's own tables: the text between the line
// that names "generated: <name>" and the line that names "end of generated: <name>" in a
// checked-in file must equal what the table makes of it. With QUILLNEST_WRITE_DOCS=1 in
// the environment, the check writes the generated text into the file instead.

#include <QtCore/QFile>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace GeneratedText {

// \a words joined with \a separator into lines of at most \a width characters, the first
// starting with \a first, the others with \a rest.
inline QStringList wrapped(const QStringList& words, const QString& separator, const QString& first,
    const QString& rest, int width = 100)
{
    QStringList lines;
    QString line = first;
    bool empty = true;
    for (int i = 0; i < words.size(); ++i) {
        const QString word = words.at(i) + (i + 1 < words.size() ? separator : QString());
        const QString trimmedWord = word.trimmed();
        if (!empty && line.size() + 1 + trimmedWord.size() > width) {
            lines << line;
            line = rest;
            empty = true;
        }
        line += (empty ? QString() : QStringLiteral(" ")) + trimmedWord;
        empty = false;
    }
    lines << line;
    return lines;
}

// Compares the section \a name of \a path with \a expected (lines, without the markers);
// \return an empty text when they are equal (or it was written), else what differs.
inline QString check(const QString& path, const QString& name, const QStringList& expected)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QStringLiteral("cannot read %1").arg(path);
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    file.close();
    const QString begin = QStringLiteral("generated: ") + name;
    const QString end = QStringLiteral("end of generated: ") + name;
    int first = -1;
    int last = -1;
    for (int i = 0; i < lines.size(); ++i) {
        if (lines.at(i).contains(end))
            last = i;
        else if (lines.at(i).contains(begin))
            first = i;
    }
    if (first < 0 || last <= first)
        return QStringLiteral("%1 has no section \"%2\" between its two marker lines")
            .arg(path, name);
    const QStringList current = lines.mid(first + 1, last - first - 1);
    if (current == expected)
        return QString();
    if (qEnvironmentVariableIntValue("QUILLNEST_WRITE_DOCS") == 1) {
        const QStringList written = lines.mid(0, first + 1) + expected + lines.mid(last);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Truncate))
            return QStringLiteral("cannot write %1").arg(path);
        file.write(written.join(QLatin1Char('\n')).toUtf8());
        return QString();
    }
    int line = 0;
    while (line < current.size() && line < expected.size() && current.at(line) == expected.at(line))
        ++line;
    return QStringLiteral("the section \"%1\" of %2 is not what the code's table gives; run the "
                          "test with QUILLNEST_WRITE_DOCS=1 to write it. First difference, line "
                          "%3 of the section:\n  file:      %4\n  generated: %5")
        .arg(name, path)
        .arg(line + 1)
        .arg(current.value(line, QStringLiteral("(nothing)")),
            expected.value(line, QStringLiteral("(nothing)")));
}

} // namespace GeneratedText

#endif // GENERATEDTEXT_H
