/*
 * Creates a DBF table of four fixed-width text columns and closes it without adding a record,
 * ready for an export.
 */
#include "warehouse_table.h"

#include <shapefil.h>

namespace corvinax::bench {

void createWarehouseTable(const std::string& path)
{
    DBFHandle dbf = DBFCreate(path.c_str());
    DBFAddField(dbf, "UNO", FTString, 20, 0);
    DBFAddField(dbf, "GROUP", FTString, 20, 0);
    DBFAddField(dbf, "NAME", FTString, 10, 0);
    DBFAddField(dbf, "TEXT", FTString, 150, 0);
    DBFClose(dbf);
}

}  // namespace corvinax::bench
