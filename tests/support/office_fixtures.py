#!/usr/bin/python3
"""Writes office documents for the document readers' tests with Debian's Python libraries.

Usage: office_fixtures.py KIND OUT < spec.json
  docx  {"paragraphs": [[run, ...], ...], "table": [[cell, ...], ...]}
        a run is a text, or {"text": t, "tab": true} / {"break": true}
  xlsx, xls, ods  {"sheets": [{"name": n, "rows": [[cell, ...], ...], "repeat_last_row": k}]}
        a cell is null, a number, a text, a boolean or {"date": "2024-03-05T06:00:00"}
"""
import datetime
import json
import sys


def cell_value(cell):
    if isinstance(cell, dict) and "date" in cell:
        return datetime.datetime.fromisoformat(cell["date"])
    return cell


def write_docx(spec, out):
    import docx
    document = docx.Document()
    for runs in spec.get("paragraphs", []):
        paragraph = document.add_paragraph()
        for run in runs:
            if isinstance(run, str):
                paragraph.add_run(run)
            elif run.get("break"):
                paragraph.add_run().add_break()
            elif run.get("tab"):
                paragraph.add_run().add_tab()
    rows = spec.get("table")
    if rows:
        table = document.add_table(rows=len(rows), cols=len(rows[0]))
        for r, row in enumerate(rows):
            for c, text in enumerate(row):
                table.cell(r, c).text = text
    document.save(out)


def write_xlsx(spec, out):
    import openpyxl
    book = openpyxl.Workbook()
    book.remove(book.active)
    for sheet in spec["sheets"]:
        ws = book.create_sheet(sheet["name"])
        for row in sheet.get("rows", []):
            ws.append([cell_value(c) for c in row])
        for _ in range(sheet.get("repeat_last_row", 0)):
            ws.append([cell_value(c) for c in sheet["rows"][-1]])
    book.save(out)


def write_xls(spec, out):
    import xlwt
    book = xlwt.Workbook()
    date_style = xlwt.easyxf(num_format_str="YYYY-MM-DD HH:MM:SS")
    for sheet in spec["sheets"]:
        ws = book.add_sheet(sheet["name"])
        rows = list(sheet.get("rows", []))
        rows += [rows[-1]] * sheet.get("repeat_last_row", 0) if rows else []
        for r, row in enumerate(rows):
            for c, cell in enumerate(row):
                if cell is None:
                    continue
                value = cell_value(cell)
                if isinstance(value, datetime.datetime):
                    ws.write(r, c, value, date_style)
                else:
                    ws.write(r, c, value)
    book.save(out)


def write_ods(spec, out):
    from odf.opendocument import OpenDocumentSpreadsheet
    from odf.table import Table, TableRow, TableCell
    from odf.text import P
    document = OpenDocumentSpreadsheet()
    for sheet in spec["sheets"]:
        table = Table(name=sheet["name"])
        rows = sheet.get("rows", [])
        for index, row in enumerate(rows):
            repeat = sheet.get("repeat_last_row", 0) + 1 if index == len(rows) - 1 else 1
            tr = TableRow(numberrowsrepeated=repeat) if repeat > 1 else TableRow()
            for cell in row:
                value = cell_value(cell)
                if value is None:
                    tc = TableCell()
                elif isinstance(value, bool):
                    tc = TableCell(valuetype="boolean", booleanvalue=str(value).lower())
                    tc.addElement(P(text=str(value).upper()))
                elif isinstance(value, (int, float)):
                    tc = TableCell(valuetype="float", value=repr(value))
                    tc.addElement(P(text=str(value)))
                elif isinstance(value, datetime.datetime):
                    tc = TableCell(valuetype="date", datevalue=value.isoformat())
                    tc.addElement(P(text=value.isoformat()))
                else:
                    tc = TableCell(valuetype="string")
                    tc.addElement(P(text=value))
                tr.addElement(tc)
            table.addElement(tr)
        document.spreadsheet.addElement(table)
    document.save(out)


WRITERS = {"docx": write_docx, "xlsx": write_xlsx, "xls": write_xls, "ods": write_ods}

if __name__ == "__main__":
    WRITERS[sys.argv[1]](json.load(sys.stdin), sys.argv[2])
