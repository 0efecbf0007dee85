#ifndef QUILLNEST_GLOBAL_H
#define QUILLNEST_GLOBAL_H

#include <QtCore/qglobal.h>

//! \file quillnest_global.h
//! \brief Export macro of libquillnest.

#if defined(QUILLNEST_BUILDING_LIBRARY)
#define QUILLNEST_EXPORT Q_DECL_EXPORT
#else
#define QUILLNEST_EXPORT Q_DECL_IMPORT
#endif

// Internal classes that the library's own tests and benchmarks reach into. They are not
// part of the public API and their headers are not installed.
#define QUILLNEST_AUTOTEST_EXPORT Q_DECL_EXPORT

#endif // QUILLNEST_GLOBAL_H
