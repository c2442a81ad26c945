<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ko_KR">
<context>
    <name>CertificateText</name>
    <message>
        <source>암호화 없는 연결 (서버에 TLS 없음)</source>
        <translation>Unencrypted connection (the server has no TLS)</translation>
    </message>
    <message>
        <source>TLS 암호화 · 인증서 SHA-256
</source>
        <translation>TLS encrypted · certificate SHA-256
</translation>
    </message>
    <message>
        <source>서버 인증서가 바뀌었습니다. 연결하지 않았습니다.
(아이디와 비밀번호를 보내지 않았습니다.)
</source>
        <translation>The server certificate has changed. Not connected.
(The user ID and password were not sent.)
</translation>
    </message>
    <message>
        <source>처음 연결한 TLS 서버입니다: %1
서버 인증서를 기억했습니다.
SHA-256:
%2
서버 화면의 지문과 같은지 확인하세요.</source>
        <translation>First connection to this TLS server: %1
Its certificate is remembered.
SHA-256:
%2
Check that it matches the fingerprint on the server&apos;s screen.</translation>
    </message>
    <message>
        <source>이 서버는 전에 TLS로 연결했지만 지금은 TLS를 제공하지 않습니다. 연결하지 않았습니다.
(아이디와 비밀번호를 보내지 않았습니다.)
</source>
        <translation>This server used TLS before but offers no TLS now. Not connected.
(The user ID and password were not sent.)
</translation>
    </message>
</context>
<context>
    <name>ClientSession</name>
    <message>
        <source>서버가 연결을 끊었습니다.</source>
        <translation>The server closed the connection.</translation>
    </message>
</context>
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
    <message>
        <source>FTP 연결 끊기</source>
        <translation>Stop FTP server</translation>
    </message>
    <message>
        <source>FTP 서버 시작</source>
        <translation>Start FTP server</translation>
    </message>
    <message>
        <source>원본 로그 보기</source>
        <translation>Show raw log</translation>
    </message>
    <message>
        <source>요약 보기</source>
        <translation>Show summary</translation>
    </message>
    <message>
        <source>끔</source>
        <translation>off</translation>
    </message>
    <message>
        <source>필수</source>
        <translation>required</translation>
    </message>
    <message>
        <source>허용</source>
        <translation>allowed</translation>
    </message>
    <message>
        <source>서버 설정 파일(oruftpserver.conf)을 읽을 수 없습니다.</source>
        <translation>The server configuration (oruftpserver.conf) cannot be read.</translation>
    </message>
    <message>
        <source>서버 설정 파일(oruftpserver.conf)에 받아들일 수 없는 값이 있습니다.</source>
        <translation>The server configuration (oruftpserver.conf) holds a value that is not accepted.</translation>
    </message>
    <message>
        <source>FTP 계정이 없습니다: FTP Server Setting에서 계정을 등록하세요.</source>
        <translation>There is no FTP account: register one in FTP Server Setting.</translation>
    </message>
    <message>
        <source>FTP 계정 파일(userinfo.ini)을 읽을 수 없습니다.</source>
        <translation>The FTP account file (userinfo.ini) cannot be read.</translation>
    </message>
    <message>
        <source>서버 소켓을 열 수 없습니다.</source>
        <translation>The server socket cannot be opened.</translation>
    </message>
    <message>
        <source>포트 %1을(를) 이미 다른 프로그램이 쓰고 있습니다.</source>
        <translation>Port %1 is already used by another program.</translation>
    </message>
    <message>
        <source>포트 %1은(는) 관리자 권한이 있어야 쓸 수 있습니다 (1024 미만).</source>
        <translation>Port %1 needs administrator rights (below 1024).</translation>
    </message>
    <message>
        <source>포트 %1을(를) 쓸 수 없습니다.</source>
        <translation>Port %1 cannot be used.</translation>
    </message>
    <message>
        <source>포트 %1에서 접속을 기다릴 수 없습니다.</source>
        <translation>Cannot wait for connections on port %1.</translation>
    </message>
    <message>
        <source>서버를 시작할 수 없습니다.</source>
        <translation>The server cannot start.</translation>
    </message>
    <message>
        <source>익명 연결</source>
        <translation>Anonymous login</translation>
    </message>
    <message>
        <source>취소</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>연결</source>
        <translation>Connect</translation>
    </message>
    <message>
        <source>FTP 서버 시작 중…</source>
        <translation>FTP server starting…</translation>
    </message>
    <message>
        <source>FTP 서버 실행 중 · 포트 %1 · 암호화: %2</source>
        <translation>FTP server running · port %1 · encryption: %2</translation>
    </message>
    <message>
        <source>FTP 서버가 시작되지 않았습니다: %1</source>
        <translation>The FTP server did not start: %1</translation>
    </message>
    <message>
        <source>FTP 서버가 시작되지 않았습니다</source>
        <translation>The FTP server did not start</translation>
    </message>
    <message>
        <source>FTP 서버 꺼짐</source>
        <translation>FTP server off</translation>
    </message>
    <message>
        <source>연결 끊기</source>
        <translation>Disconnect</translation>
    </message>
    <message>
        <source>FTP 서버 멈추는 중…</source>
        <translation>FTP server stopping…</translation>
    </message>
    <message>
        <source>전송 중인 파일이 있어 연결을 끊을 수 없습니다.</source>
        <translation>Files are being transferred: the connection cannot be closed now.</translation>
    </message>
    <message>
        <source>전송이 끝난 뒤 다시 시도하세요.</source>
        <translation>Try again when the transfers have ended.</translation>
    </message>
    <message>
        <source>연결이 끊어졌습니다</source>
        <translation>The connection was lost</translation>
    </message>
    <message>
        <source>연결하지 못했습니다</source>
        <translation>Could not connect</translation>
    </message>
    <message>
        <source>새 서버 인증서</source>
        <translation>New server certificate</translation>
    </message>
    <message>
        <source>목록을 읽지 못했습니다</source>
        <translation>The folder could not be listed</translation>
    </message>
</context>
<context>
    <name>RemoteItem</name>
    <message>
        <source>무선랜 장비</source>
        <translation>Wireless LAN Equipment</translation>
    </message>
    <message>
        <source>무선랜 장비: 연결 끊김</source>
        <translation>Wireless LAN Equipment: disconnected</translation>
    </message>
    <message>
        <source>다시 연결</source>
        <translation>Connect again</translation>
    </message>
</context>
<context>
    <name>ServerActivity</name>
    <message>
        <source>접속: %1</source>
        <translation>Connected: %1</translation>
    </message>
    <message>
        <source>접속 끊김</source>
        <translation>Disconnected</translation>
    </message>
    <message>
        <source>접속 끊김: %1</source>
        <translation>Disconnected: %1</translation>
    </message>
    <message>
        <source>주소 차단: %1 (로그인 실패가 많음)</source>
        <translation>Address blocked: %1 (too many failed logins)</translation>
    </message>
    <message>
        <source>인증서 SHA-256:%1</source>
        <translation>Certificate SHA-256:%1</translation>
    </message>
    <message>
        <source>로그인 실패: %1</source>
        <translation>Login failed: %1</translation>
    </message>
    <message>
        <source>로그인: %1</source>
        <translation>Logged in: %1</translation>
    </message>
    <message>
        <source>로그인 실패: %1 (%2)</source>
        <translation>Login failed: %1 (%2)</translation>
    </message>
    <message>
        <source>%1 거부: %2 (%3)</source>
        <translation>%1 refused: %2 (%3)</translation>
    </message>
    <message>
        <source>다운로드</source>
        <translation>Download</translation>
    </message>
    <message>
        <source>업로드</source>
        <translation>Upload</translation>
    </message>
    <message>
        <source>삭제: %1</source>
        <translation>Deleted: %1</translation>
    </message>
    <message>
        <source>폴더 삭제: %1</source>
        <translation>Folder deleted: %1</translation>
    </message>
    <message>
        <source>폴더 만듦: %1</source>
        <translation>Folder created: %1</translation>
    </message>
    <message>
        <source>이름 바꿈: %1 → %2</source>
        <translation>Renamed: %1 → %2</translation>
    </message>
    <message>
        <source>%1 중단: %2%3</source>
        <translation>%1 stopped: %2%3</translation>
    </message>
</context>
</TS>
