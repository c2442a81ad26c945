<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ko_KR">
<context>
    <name>DirDialog</name>
    <message>
        <source>공유할 파일/폴더를 선택해 주세요.</source>
        <translation>Choose the file or folder to share.</translation>
    </message>
    <message>
        <source>보던 장치가 빠졌습니다: 공유할 파일/폴더를 다시 선택해 주세요.</source>
        <translation>The device shown was removed: choose the file or folder to share again.</translation>
    </message>
    <message>
        <source>먼저 목록에서 공유할 폴더(또는 파일)를 누른 뒤 &quot;추가&quot;를 누르세요.</source>
        <translation>First touch the folder (or file) to share in the list, then press &quot;Add&quot;.</translation>
    </message>
    <message>
        <source>추가</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>취소</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Directory Viewer</source>
        <translation>Directory Viewer</translation>
    </message>
</context>
<context>
    <name>FtpServerSetupPlugin</name>
    <message>
        <source>FTP 계정 파일 %1을(를) 읽을 수 없습니다: %2</source>
        <translation>Cannot read the FTP account file %1: %2</translation>
    </message>
    <message>
        <source>FTP Server</source>
        <translation>FTP Server</translation>
    </message>
    <message>
        <source>계정</source>
        <translation>Account</translation>
    </message>
    <message>
        <source>공유 폴더</source>
        <translation>Folder</translation>
    </message>
    <message>
        <source>서버</source>
        <translation>Server</translation>
    </message>
    <message>
        <source>계정 설정</source>
        <translation>Account settings</translation>
    </message>
    <message>
        <source>User ID</source>
        <translation>User ID</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>익명 연결</source>
        <translation>Anonymous</translation>
    </message>
    <message>
        <source>자동 연결</source>
        <translation>Auto start</translation>
    </message>
    <message>
        <source>디렉토리 검색</source>
        <translation>Shared folders</translation>
    </message>
    <message>
        <source>공유파일</source>
        <translation>Shared</translation>
    </message>
    <message>
        <source>폴더경로</source>
        <translation>Path</translation>
    </message>
    <message>
        <source> 추가</source>
        <translation> Add</translation>
    </message>
    <message>
        <source> 삭제</source>
        <translation> Delete</translation>
    </message>
    <message>
        <source>포트</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>동시 접속</source>
        <translation>Sessions</translation>
    </message>
    <message>
        <source>패시브</source>
        <translation>Passive</translation>
    </message>
    <message>
        <source>암호화</source>
        <translation>TLS</translation>
    </message>
    <message>
        <source>인증서 SHA-256 (클라이언트에 등록):</source>
        <translation>Certificate SHA-256 (pin it in clients):</translation>
    </message>
    <message>
        <source>포트, 동시 접속 수와 패시브 포트는 숫자로 입력하세요.</source>
        <translation>Enter the port, the sessions and the passive ports as numbers.</translation>
    </message>
    <message>
        <source> Main</source>
        <translation> Main</translation>
    </message>
    <message>
        <source> 등록</source>
        <translation> Save</translation>
    </message>
    <message>
        <source> 취소</source>
        <translation> Cancel</translation>
    </message>
    <message>
        <source>FTP Server Setting</source>
        <translation>FTP Server Setting</translation>
    </message>
    <message>
        <source>공유 폴더가 없습니다: &quot; 추가&quot;로 공유할 폴더를 먼저 고르세요. 폴더 없이는 FTP 계정이 아무것도 볼 수 없습니다.</source>
        <translation>No shared folder: choose one with &quot; Add&quot; first. Without a folder the FTP account sees nothing.</translation>
    </message>
    <message>
        <source>사용자 ID와 비밀번호에는 빈칸이나 줄바꿈을 쓸 수 없습니다.</source>
        <translation>User ID and password must not contain blanks or line ends.</translation>
    </message>
    <message>
        <source>공유 폴더의 이름이나 경로에 줄바꿈이 있습니다.</source>
        <translation>The shared folder&apos;s name or path holds a line end.</translation>
    </message>
    <message>
        <source>사용자 ID와 비밀번호를 입력하거나 &quot;익명 연결&quot;을 고르세요.</source>
        <translation>Enter a user ID and a password, or check &quot;Anonymous&quot;.</translation>
    </message>
    <message>
        <source>포트 %1은(는) 이미 다른 프로그램이 쓰고 있습니다: 다른 포트를 고르세요.</source>
        <translation>Port %1 is already used by another program: choose another port.</translation>
    </message>
    <message>
        <source>비밀번호를 해시로 바꾸지 못했습니다.</source>
        <translation>The password could not be hashed.</translation>
    </message>
    <message>
        <source>포트 %1은(는) 이미 다른 프로그램이 쓰고 있어 FTP 서버가 시작되지 않습니다: &quot;서버&quot;에서 다른 포트를 고르세요.</source>
        <translation>Port %1 is already used by another program, so the FTP server will not start: choose another port on &quot;Server&quot;.</translation>
    </message>
</context>
<context>
    <name>LoginDatabase</name>
    <message>
        <source>FTP 계정 파일 %1을(를) 쓸 수 없습니다: %2</source>
        <translation>Cannot write the FTP account file %1: %2</translation>
    </message>
</context>
<context>
    <name>ServerConfigFile</name>
    <message>
        <source>서버 설정 파일 %1을(를) 쓸 수 없습니다: %2</source>
        <translation>Cannot write the server settings file %1: %2</translation>
    </message>
    <message>
        <source>끔</source>
        <translation>Off</translation>
    </message>
    <message>
        <source>허용</source>
        <translation>Allowed</translation>
    </message>
    <message>
        <source>필수</source>
        <translation>Required</translation>
    </message>
    <message>
        <source>모든 FTP 클라이언트가 암호화 없이 접속합니다 (암호도 그대로 전달).</source>
        <translation>Every FTP client connects without encryption (passwords travel in clear).</translation>
    </message>
    <message>
        <source>클라이언트가 고릅니다: 일반 FTP도, TLS(FTPS)도 접속합니다.</source>
        <translation>The client chooses: plain FTP and TLS (FTPS) both connect.</translation>
    </message>
    <message>
        <source>TLS(FTPS) 클라이언트만 접속합니다: 아래 인증서를 클라이언트에 등록하세요.</source>
        <translation>Only TLS (FTPS) clients connect: pin the certificate below in them.</translation>
    </message>
    <message>
        <source>포트는 1부터 65535까지의 숫자입니다.</source>
        <translation>The port is a number from 1 to 65535.</translation>
    </message>
    <message>
        <source>동시 접속 수는 1부터 %1까지입니다.</source>
        <translation>Sessions are from 1 to %1.</translation>
    </message>
    <message>
        <source>패시브 포트는 1024부터 65535 사이에서 &apos;처음 ≤ 끝&apos;으로 정하세요.</source>
        <translation>Set the passive ports between 1024 and 65535 as &apos;first ≤ last&apos;.</translation>
    </message>
    <message>
        <source>패시브 포트 범위에 동시 접속 수(%1)만큼의 포트가 있어야 합니다.</source>
        <translation>The passive range needs at least as many ports as sessions (%1).</translation>
    </message>
    <message>
        <source>서버 설정 파일 %1을(를) 읽을 수 없습니다: %2</source>
        <translation>Cannot read the server settings file %1: %2</translation>
    </message>
    <message>
        <source>인증서는 아직 없습니다: 암호화를 켜고 저장하면 만들어집니다.</source>
        <translation>No certificate yet: it is made when encryption is on and the settings are saved.</translation>
    </message>
    <message>
        <source>인증서를 쓸 수 없습니다: %1</source>
        <translation>Cannot use the certificate: %1</translation>
    </message>
    <message>
        <source>인증서의 SHA-1 지문을 읽을 수 없습니다.</source>
        <translation>Cannot read the certificate&apos;s SHA-1 fingerprint.</translation>
    </message>
</context>
</TS>
