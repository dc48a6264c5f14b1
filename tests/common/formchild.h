#pragma once

#include <QObject>
#include <QString>
#include <QtGlobal>

namespace qmx::test {

// A form's control found by its object name, as the form names it; a missing
// one fails loudly rather than as a null dereference later.
template <typename T>
T *formChild(const QObject &form, const QString &name)
{
    T *child = form.findChild<T *>(name);
    if (!child)
        qFatal("%s has no control %s", qPrintable(form.objectName()), qPrintable(name));
    return child;
}

template <typename T>
T *formChild(const QObject &form, const char *name)
{
    return formChild<T>(form, QString::fromLatin1(name));
}

// An element of a control array: "name_index".
template <typename T>
T *formChild(const QObject &form, const char *name, qsizetype index)
{
    return formChild<T>(form, QStringLiteral("%1_%2").arg(QLatin1String(name)).arg(index));
}

} // namespace qmx::test
