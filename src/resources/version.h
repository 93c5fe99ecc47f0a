/* The program's release number, as Explorer shows it on the exe's Properties page and
   as the release zips are named (scripts/package.sh reads the three numbers below).
   The About box shows major.minor ("1.5"); the third number counts releases of it.
   Plain #defines only: the resource compiler reads this file too. */
#ifndef LONVAR_VERSION_H
#define LONVAR_VERSION_H

#define LONVAR_VERSION_MAJOR 1
#define LONVAR_VERSION_MINOR 5
#define LONVAR_VERSION_PATCH 0

#define LONVAR_TEXT_(x) #x
#define LONVAR_TEXT(x) LONVAR_TEXT_(x)
#define LONVAR_VERSION_TEXT \
    LONVAR_TEXT(LONVAR_VERSION_MAJOR) "." LONVAR_TEXT(LONVAR_VERSION_MINOR) "." LONVAR_TEXT(LONVAR_VERSION_PATCH)
/* What the window's caption and the About box show. */
#define LONVAR_VERSION_SHORT_TEXT LONVAR_TEXT(LONVAR_VERSION_MAJOR) "." LONVAR_TEXT(LONVAR_VERSION_MINOR)

#endif
