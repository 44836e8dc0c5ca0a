#pragma once
// Qt's strings and variants as text in the tests' failure messages, where they would otherwise
// show as their raw bytes. Every test source gets this header first (tests/support/CMakeLists.txt):
// the test framework finds these printers by argument-dependent lookup in Qt's namespace, which
// is the global one unless Qt was built with a namespace of its own.
#include <QByteArray>
#include <QChar>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <gtest/gtest-printers.h>

#include <ostream>

QT_BEGIN_NAMESPACE

namespace vantorel_print {

// Quoted, with quotes, backslashes and control characters escaped; other text as UTF-8.
inline void Quoted(const QByteArray& utf8, char quote, std::ostream* os) {
    static const char hex[] = "0123456789ABCDEF";
    *os << quote;
    for (const char c : utf8) {
        const auto u = static_cast<unsigned char>(c);
        if (c == quote || c == '\\')
            *os << '\\' << c;
        else if (c == '\n')
            *os << "\\n";
        else if (c == '\t')
            *os << "\\t";
        else if (u < 0x20 || u == 0x7f)
            *os << "\\x" << hex[u >> 4] << hex[u & 15];
        else
            *os << c;
    }
    *os << quote;
}

// Numbers and truth values show unquoted.
inline bool IsNumber(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

} // namespace vantorel_print

inline void PrintTo(const QString& s, std::ostream* os) {
    if (s.isNull())
        *os << "null QString";
    else
        vantorel_print::Quoted(s.toUtf8(), '"', os);
}

inline void PrintTo(QChar c, std::ostream* os) {
    vantorel_print::Quoted(QString(c).toUtf8(), '\'', os);
    *os << " (U+"
        << QString::number(c.unicode(), 16).rightJustified(4, u'0').toUpper().toStdString() << ')';
}

// Bytes as they are, escaped where they are not printable; gtest's default is a hex dump.
inline void PrintTo(const QByteArray& b, std::ostream* os) {
    if (b.isNull())
        *os << "null QByteArray";
    else
        vantorel_print::Quoted(b, '"', os);
}

inline void PrintTo(const QVariant& v, std::ostream* os);

// Keys with their values; gtest would show the values alone.
inline void PrintTo(const QVariantMap& m, std::ostream* os) {
    *os << '{';
    for (auto it = m.begin(); it != m.end(); ++it) {
        *os << (it == m.begin() ? " " : ", ");
        PrintTo(it.key(), os);
        *os << ": ";
        PrintTo(it.value(), os);
    }
    *os << (m.isEmpty() ? "}" : " }");
}

// Its type and its value: QVariant(int, 3), QVariant(QString, "F"), QVariant() when invalid.
inline void PrintTo(const QVariant& v, std::ostream* os) {
    if (!v.isValid()) {
        *os << "QVariant()";
        return;
    }
    *os << "QVariant(" << v.metaType().name() << ", ";
    if (v.isNull()) {
        *os << "null";
    } else if (v.metaType() == QMetaType::fromType<QVariantList>() ||
               v.metaType() == QMetaType::fromType<QStringList>()) {
        const QVariantList items = v.toList();
        *os << '{';
        for (qsizetype i = 0; i < items.size(); ++i) {
            *os << (i ? ", " : " ");
            PrintTo(items.at(i), os);
        }
        *os << (items.isEmpty() ? "}" : " }");
    } else if (v.metaType() == QMetaType::fromType<QVariantMap>()) {
        PrintTo(v.toMap(), os);
    } else if (v.metaType() == QMetaType::fromType<QByteArray>()) {
        PrintTo(v.toByteArray(), os);
    } else if (vantorel_print::IsNumber(v)) {
        *os << v.toString().toStdString();
    } else if (v.canConvert<QString>()) {
        PrintTo(v.toString(), os);
    } else {
        *os << "?";
    }
    *os << ')';
}

QT_END_NAMESPACE

// A C string compared with one of these shows as its text, as beside a std::string; gtest
// would show its address.
namespace testing::internal {
#define VANTOREL_C_STRING_AS_TEXT(CharType, OtherType)                                             \
    template <> class FormatForComparison<CharType*, OtherType> {                                  \
    public:                                                                                        \
        static ::std::string Format(CharType* value) { return ::testing::PrintToString(value); }   \
    };
VANTOREL_C_STRING_AS_TEXT(char, QT_PREPEND_NAMESPACE(QString))
VANTOREL_C_STRING_AS_TEXT(const char, QT_PREPEND_NAMESPACE(QString))
VANTOREL_C_STRING_AS_TEXT(char, QT_PREPEND_NAMESPACE(QVariant))
VANTOREL_C_STRING_AS_TEXT(const char, QT_PREPEND_NAMESPACE(QVariant))
VANTOREL_C_STRING_AS_TEXT(char, QT_PREPEND_NAMESPACE(QByteArray))
VANTOREL_C_STRING_AS_TEXT(const char, QT_PREPEND_NAMESPACE(QByteArray))
#undef VANTOREL_C_STRING_AS_TEXT
} // namespace testing::internal
