// (being written: 93C56 EEPROM)
#include "ZyTarn301API.h"

extern "C" {
ZYTARN_API uint8_t eeprom_93c56[258] = {};
}
