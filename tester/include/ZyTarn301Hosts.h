/* Part of ZyTarn301API.h; include that header. */
#ifndef ZYTARN301_HOSTS_H
#define ZYTARN301_HOSTS_H

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
