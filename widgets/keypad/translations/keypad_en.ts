<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ko_KR">
<context>
    <name>MyLineEdit</name>
    <message>
        <source>보기</source>
        <translation>Show</translation>
    </message>
</context>
</TS>
