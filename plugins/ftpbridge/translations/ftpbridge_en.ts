<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ko_KR">
<context>
    <name>FtpBridgePlugin</name>
    <message>
        <source>FTP 서버</source>
        <translation>FTP server</translation>
    </message>
    <message>
        <source>주소</source>
        <translation>Address</translation>
    </message>
    <message>
        <source>로그인</source>
        <translation>Login</translation>
    </message>
    <message>
        <source>사용자 ID</source>
        <translation>User ID</translation>
    </message>
    <message>
        <source>비밀번호</source>
        <translation>Password</translation>
    </message>
</context>
</TS>
