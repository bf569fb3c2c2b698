# SPDX-License-Identifier: MIT
# The one reader of the project's tables (cmake/*.txt), written all one way: lines that begin
# with # are comments, blank lines are skipped, and every other line is cells separated by
# " | " (blanks around a cell are not its own), the first of those lines the column names.

# personal_record_read_table(<file> <prefix>): sets <prefix>_COLUMNS, the column names, and
# <prefix>_ROWS, the rows, each as the line it is; personal_record_table_cell reads a cell.
# (A semicolon in a cell, which only the prose columns have, is kept as %3B, so that it does
# not split the list of rows.)
function(personal_record_read_table file prefix)
  file(STRINGS ${file} lines ENCODING UTF-8)
  set(columns "")
  set(rows "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^#" OR line MATCHES "^[ \t]*$")
      continue()
    endif()
    # (Brackets and backslashes would change how CMake splits a list: no table has them.)
    if(line MATCHES "[][\\]")
      message(FATAL_ERROR "${file}: a bracket or a backslash, which the tables do not take: ${line}")
    endif()
    string(REPLACE ";" "%3B" line "${line}")
    if(columns STREQUAL "")
      string(REPLACE " | " ";" columns "${line}")
      list(TRANSFORM columns STRIP)
    else()
      list(APPEND rows "${line}")
    endif()
  endforeach()
  if(columns STREQUAL "")
    message(FATAL_ERROR "${file}: no line names the columns")
  endif()
  set(${prefix}_COLUMNS "${columns}" PARENT_SCOPE)
  set(${prefix}_ROWS "${rows}" PARENT_SCOPE)
endfunction()

# personal_record_table_cell(<prefix> <row> <column> <result>): a row's cell by its column's
# name, of the table read into <prefix>; fails on a column the table has not, or a row of
# another count of cells. (A semicolon in the cell is given as a comma.)
function(personal_record_table_cell prefix row column result)
  string(REPLACE " | " ";" cells "${row}")
  list(FIND ${prefix}_COLUMNS "${column}" index)
  list(LENGTH ${prefix}_COLUMNS count)
  list(LENGTH cells cell_count)
  if(index LESS 0 OR NOT cell_count EQUAL count)
    message(FATAL_ERROR "${prefix}: no column '${column}', or a row of ${cell_count} cells: ${row}")
  endif()
  list(GET cells ${index} cell)
  string(STRIP "${cell}" cell)
  string(REPLACE "%3B" "," cell "${cell}")
  set(${result} "${cell}" PARENT_SCOPE)
endfunction()
