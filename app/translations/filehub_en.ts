<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ko_KR">
<context>
    <name>BackupJob</name>
    <message>
        <source>원본의 파일을 세는 중</source>
        <translation>Counting files on the source</translation>
    </message>
    <message>
        <source>대상의 빈 공간을 확인하는 중</source>
        <translation>Checking space on the target</translation>
    </message>
    <message>
        <source>복사하는 중</source>
        <translation>Copying</translation>
    </message>
    <message>
        <source>보고서와 매니페스트를 쓰는 중</source>
        <translation>Writing the report and the manifest</translation>
    </message>
</context>
<context>
    <name>BackupPanel</name>
    <message>
        <source>백업</source>
        <translation>Backup</translation>
    </message>
    <message>
        <source>취소</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>FTP 서버</source>
        <translation>FTP server</translation>
    </message>
    <message>
        <source>%1: 어디에 백업할까요?</source>
        <translation>%1: back up to where?</translation>
    </message>
    <message>
        <source>백업할 장치를 먼저 목록에서 선택하세요.</source>
        <translation>Select the stick to back up in the list first.</translation>
    </message>
    <message>
        <source>마운트되어 있지 않은 장치는 백업할 수 없습니다.</source>
        <translation>A stick that is not mounted cannot be backed up.</translation>
    </message>
    <message>
        <source>다른 USB 장치가 읽기 전용이라 백업할 수 없습니다.</source>
        <translation>The other USB sticks are read-only: nothing to back up to.</translation>
    </message>
    <message>
        <source>백업을 받을 다른 USB 장치나 FTP 서버가 없습니다.</source>
        <translation>There is no other USB stick and no FTP server to back up to.</translation>
    </message>
    <message>
        <source>장치가 더 이상 연결되어 있지 않습니다. 다시 선택하세요.</source>
        <translation>The stick is no longer connected. Choose again.</translation>
    </message>
    <message>
        <source>FTP 서버에 연결되어 있지 않습니다.</source>
        <translation>The FTP server is not connected.</translation>
    </message>
    <message>
        <source>백업을 대기열에 넣었습니다: %1 → %2</source>
        <translation>Backup queued: %1 → %2</translation>
    </message>
    <message>
        <source>백업이 끝났습니다</source>
        <translation>The backup has ended</translation>
    </message>
    <message>
        <source>백업이 중단되었습니다</source>
        <translation>The backup was stopped</translation>
    </message>
    <message>
        <source>백업이 끝나지 못했습니다</source>
        <translation>The backup did not complete</translation>
    </message>
    <message>
        <source>%1: 장치제거를 눌러 안전하게 뽑으세요</source>
        <translation>%1: press &quot;Remove&quot; to pull the stick out safely</translation>
    </message>
</context>
<context>
    <name>ConflictSheet</name>
    <message>
        <source>바꾸기</source>
        <translation>Replace</translation>
    </message>
    <message>
        <source>건너뛰기</source>
        <translation>Skip</translation>
    </message>
    <message>
        <source>둘 다 두기</source>
        <translation>Keep both</translation>
    </message>
    <message>
        <source>새 파일일 때만 바꾸기</source>
        <translation>Replace if newer</translation>
    </message>
    <message>
        <source>이 대기열 모두에 적용: 켬</source>
        <translation>Apply to all in this queue: on</translation>
    </message>
    <message>
        <source>이 대기열 모두에 적용: 끔</source>
        <translation>Apply to all in this queue: off</translation>
    </message>
    <message>
        <source>나중에 정하기</source>
        <translation>Decide later</translation>
    </message>
    <message>
        <source>있는 것: %1, %2</source>
        <translation>There: %1, %2</translation>
    </message>
    <message>
        <source>새 것: %1, %2</source>
        <translation>New: %1, %2</translation>
    </message>
    <message>
        <source>&quot;%1&quot;: FTP 서버의 %2에 같은 이름이 이미 있습니다.</source>
        <translation>&quot;%1&quot; is already on the FTP server in %2.</translation>
    </message>
    <message>
        <source>&quot;%1&quot;: %2에 같은 이름이 이미 있습니다.</source>
        <translation>&quot;%1&quot; is already in %2.</translation>
    </message>
    <message>
        <source>새 것: %1에서</source>
        <translation>New: from %1</translation>
    </message>
    <message>
        <source>&quot;%1&quot;: %2(으)로 가는 같은 이름이 이미 대기열에 있습니다.</source>
        <translation>&quot;%1&quot; is already queued into %2.</translation>
    </message>
    <message>
        <source>폴더 &quot;%1&quot;: %2에 이미 있습니다. 파일 %4개 중 %3개가 같은 이름입니다.
선택은 그 파일마다 적용됩니다.</source>
        <translation>The folder &quot;%1&quot; is already in %2: %3 of its %4 files have names that are there.
The choice applies to each of them.</translation>
    </message>
</context>
<context>
    <name>FtpServerStatusLabel</name>
    <message>
        <source>FTP 서버: 꺼짐</source>
        <translation>FTP server: off</translation>
    </message>
    <message>
        <source>FTP 서버: 실행 중 (접속 %1)</source>
        <translation>FTP server: running (%1 connected)</translation>
    </message>
</context>
<context>
    <name>ReceptionJob</name>
    <message>
        <source>받을 위치의 USB 장치가 없습니다: %1</source>
        <translation>No USB stick holds the receiving folder: %1</translation>
    </message>
    <message>
        <source>받을 USB 장치가 읽기 전용입니다</source>
        <translation>The receiving USB stick is read-only</translation>
    </message>
    <message>
        <source>블루투스 수신이 끊겼습니다</source>
        <translation>The Bluetooth reception was cut off</translation>
    </message>
</context>
<context>
    <name>SafeEject</name>
    <message>
        <source>저장되지 않은 데이터를 기록하지 못했습니다: %1</source>
        <translation>The data not yet on the stick could not be written to it: %1</translation>
    </message>
    <message>
        <source>마운트는 해제했지만 장치를 분리하지 못했습니다: %1</source>
        <translation>Unmounted, but the device could not be detached: %1</translation>
    </message>
    <message>
        <source>장치를 분리했지만 USB 전원을 끄지 못했습니다: %1</source>
        <translation>Detached, but the USB port could not be powered off: %1</translation>
    </message>
    <message>
        <source>장치를 분리했지만 같은 USB 장치의 다른 디스크가 사용 중이라 전원을 끄지 않았습니다</source>
        <translation>Detached, but another disk of the same USB device is in use, so its power was left on</translation>
    </message>
</context>
<context>
    <name>StickBackupJob</name>
    <message>
        <source>같은 백업이 이미 진행 중입니다: %1</source>
        <translation>The same backup is under way already: %1</translation>
    </message>
</context>
<context>
    <name>TouchMessage</name>
    <message>
        <source>확인</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>TransferDetails</name>
    <message>
        <source>재시도</source>
        <translation>Retry</translation>
    </message>
    <message>
        <source>선택하기</source>
        <translation>Decide</translation>
    </message>
    <message>
        <source>닫기</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>TransferReasons</name>
    <message>
        <source>취소되었습니다</source>
        <translation>cancelled</translation>
    </message>
    <message>
        <source>폴더를 만들 수 없습니다</source>
        <translation>cannot create the folder</translation>
    </message>
    <message>
        <source>받는 곳에 만들 수 없습니다</source>
        <translation>cannot create the target</translation>
    </message>
    <message>
        <source>폴더를 열 수 없습니다</source>
        <translation>cannot open the folder</translation>
    </message>
    <message>
        <source>보내는 곳을 열 수 없습니다</source>
        <translation>cannot open the source</translation>
    </message>
    <message>
        <source>보내는 곳을 읽을 수 없습니다</source>
        <translation>cannot read the source</translation>
    </message>
    <message>
        <source>받는 곳에 쓸 수 없습니다</source>
        <translation>cannot write the target</translation>
    </message>
    <message>
        <source>장치가 제거되었습니다</source>
        <translation>device removed</translation>
    </message>
    <message>
        <source>폴더를 그 안으로 복사할 수 없습니다</source>
        <translation>cannot copy a folder into itself</translation>
    </message>
    <message>
        <source>저장 공간이 부족합니다</source>
        <translation>no space left</translation>
    </message>
    <message>
        <source>장치가 읽기 전용입니다</source>
        <translation>the device is read-only</translation>
    </message>
    <message>
        <source>일반 파일이 아닙니다</source>
        <translation>not a regular file</translation>
    </message>
    <message>
        <source>권한이 없습니다</source>
        <translation>permission denied</translation>
    </message>
    <message>
        <source>읽기 오류</source>
        <translation>read error</translation>
    </message>
    <message>
        <source>같은 파일입니다</source>
        <translation>same file</translation>
    </message>
    <message>
        <source>복사 중에 보내는 파일이 바뀌었습니다</source>
        <translation>the source changed during the copy</translation>
    </message>
    <message>
        <source>보내는 곳이 링크입니다</source>
        <translation>the source is a link</translation>
    </message>
    <message>
        <source>받는 곳에 같은 이름의 파일이 있습니다</source>
        <translation>a file of that name is at the target</translation>
    </message>
    <message>
        <source>받는 곳에 같은 이름의 폴더가 있습니다</source>
        <translation>a folder of that name is at the target</translation>
    </message>
    <message>
        <source>받는 곳이 링크입니다</source>
        <translation>the target is a link</translation>
    </message>
    <message>
        <source>받는 곳이 장치 밖에 있습니다</source>
        <translation>the target is outside the device</translation>
    </message>
    <message>
        <source>확인 실패: 내용이 다릅니다</source>
        <translation>verify failed: content differs</translation>
    </message>
    <message>
        <source>쓰기 오류</source>
        <translation>write error</translation>
    </message>
    <message>
        <source>USB 장치가 마운트되어 있지 않습니다</source>
        <translation>the stick is not mounted</translation>
    </message>
    <message>
        <source>FTP 서버에 연결되면 서버의 임시 파일을 지웁니다</source>
        <translation>removes its temporary file on the server once the FTP server is connected</translation>
    </message>
    <message>
        <source>서버의 임시 파일을 지우는 중</source>
        <translation>removing its temporary file on the server</translation>
    </message>
    <message>
        <source>FTP 플러그인이 지울 수 없습니다</source>
        <translation>the FTP plug-in cannot delete it</translation>
    </message>
    <message>
        <source>서버에 임시 파일이 남았습니다: </source>
        <translation>temporary file left on the server: </translation>
    </message>
    <message>
        <source>받는 곳의 파일이 같거나 더 새롭습니다</source>
        <translation>the copy there is as new</translation>
    </message>
    <message>
        <source>모든 파일이 이미 있습니다</source>
        <translation>every file is there already</translation>
    </message>
    <message>
        <source>FTP 서버에 연결되어 있지 않습니다.</source>
        <translation>The FTP server is not connected.</translation>
    </message>
    <message>
        <source>FTP 서버에 연결되면 이어서 합니다</source>
        <translation>resumes once the FTP server is connected</translation>
    </message>
    <message numerus="yes">
        <source>전송 기록의 항목 %n개를 되살리지 않았습니다. 이 프로그램이 만드는 전송이 아닙니다: %1</source>
        <translation>
            <numerusform>transfer journal: %n row not restored, not a transfer this program makes: %1</numerusform>
            <numerusform>transfer journal: %n rows not restored, not a transfer this program makes: %1</numerusform>
        </translation>
    </message>
    <message>
        <source>대상의 빈 공간이 부족합니다: %1 필요, %2 남음</source>
        <translation>not enough space on the target: needs %1, free %2</translation>
    </message>
    <message>
        <source>대상이 원본 USB 장치에 있습니다</source>
        <translation>the target is on the source stick</translation>
    </message>
    <message>
        <source>원본을 읽을 수 없습니다</source>
        <translation>cannot read the source</translation>
    </message>
    <message>
        <source>대상에 쓸 수 없습니다</source>
        <translation>cannot write to the target</translation>
    </message>
    <message>
        <source>대상이 링크입니다</source>
        <translation>target is a link</translation>
    </message>
    <message>
        <source>대상을 열 수 없습니다</source>
        <translation>cannot open target</translation>
    </message>
    <message>
        <source>복사 실패</source>
        <translation>copy failed</translation>
    </message>
</context>
<context>
    <name>TransferTexts</name>
    <message>
        <source>%1 남음</source>
        <translation>%1 left</translation>
    </message>
    <message>
        <source>일시 정지</source>
        <translation>Paused</translation>
    </message>
    <message>
        <source>대기 중</source>
        <translation>Waiting</translation>
    </message>
    <message>
        <source>보내는 중</source>
        <translation>Sending</translation>
    </message>
    <message>
        <source>USB에 쓰는 중</source>
        <translation>Writing to the stick</translation>
    </message>
    <message>
        <source>확인 중</source>
        <translation>Verifying</translation>
    </message>
    <message>
        <source>완료</source>
        <translation>Finished</translation>
    </message>
    <message>
        <source>실패</source>
        <translation>Failed</translation>
    </message>
    <message>
        <source>건너뜀</source>
        <translation>Skipped</translation>
    </message>
    <message>
        <source>취소됨</source>
        <translation>Cancelled</translation>
    </message>
    <message>
        <source>선택 필요</source>
        <translation>Needs a decision</translation>
    </message>
    <message>
        <source>일시 정지 (대기 중)</source>
        <translation>Paused (waiting)</translation>
    </message>
    <message>
        <source>%1 연결을 기다리는 중</source>
        <translation>Waiting for %1</translation>
    </message>
    <message>
        <source>완료, 확인됨</source>
        <translation>Finished, verified</translation>
    </message>
    <message numerus="yes">
        <source>같은 이름 %n개</source>
        <translation>
            <numerusform>%n file there</numerusform>
            <numerusform>%n files there</numerusform>
        </translation>
    </message>
    <message>
        <source>같은 이름이 있음</source>
        <translation>name exists</translation>
    </message>
    <message>
        <source>파일 %1/%2</source>
        <translation>%1 of %2 files</translation>
    </message>
    <message>
        <source>%1 / %2</source>
        <translation>%1 / %2</translation>
    </message>
    <message>
        <source>기록을 마치는 중</source>
        <translation>flushing</translation>
    </message>
    <message>
        <source>다시 읽는 중</source>
        <translation>reading back</translation>
    </message>
    <message>
        <source>확인 중 %1%</source>
        <translation>Verifying %1%</translation>
    </message>
    <message>
        <source>속도 재는 중</source>
        <translation>measuring speed</translation>
    </message>
    <message>
        <source>상태: %1</source>
        <translation>State: %1</translation>
    </message>
    <message>
        <source>보내는 곳: %1</source>
        <translation>From: %1</translation>
    </message>
    <message>
        <source>받는 곳: %1</source>
        <translation>To: %1</translation>
    </message>
    <message>
        <source>크기: %1 (%2바이트)</source>
        <translation>Size: %1 (%2 bytes)</translation>
    </message>
    <message numerus="yes">
        <source>파일 %n개</source>
        <translation>
            <numerusform>%n file</numerusform>
            <numerusform>%n files</numerusform>
        </translation>
    </message>
    <message>
        <source>이미 있는 것: %1, %2</source>
        <translation>There already: %1, %2</translation>
    </message>
    <message>
        <source>이유: %1</source>
        <translation>Reason: %1</translation>
    </message>
    <message>
        <source>추가 %1 · 시작 %2 · 끝 %3</source>
        <translation>Queued %1 · started %2 · ended %3</translation>
    </message>
    <message>
        <source>%1시간 %2분</source>
        <translation>%1 h %2 min</translation>
    </message>
    <message>
        <source>%1분 %2초</source>
        <translation>%1 min %2 s</translation>
    </message>
    <message>
        <source>%1초</source>
        <translation>%1 s</translation>
    </message>
    <message>
        <source>받는 장치의 공간이 모자랍니다: %1 필요, 여유 %2</source>
        <translation>Not enough space on the receiving device: %1 needed, %2 free</translation>
    </message>
    <message>
        <source>(대기열의 전송에 %1 예약됨)</source>
        <translation>(%1 held for transfers in the queue)</translation>
    </message>
</context>
<context>
    <name>Widget</name>
    <message>
        <source>플러그인 파일이 없거나 불러올 수 없습니다. 나머지 기능은 그대로 쓸 수 있습니다.</source>
        <translation>A plug-in file is missing or cannot be loaded. Everything else works as usual.</translation>
    </message>
    <message>
        <source>받는 곳: 복사할 위치를 고르세요</source>
        <translation>Receives: choose where to copy to</translation>
    </message>
    <message>
        <source>보내는 곳: 복사할 파일을 고르세요</source>
        <translation>Sends: choose what to copy</translation>
    </message>
    <message>
        <source>다운로드</source>
        <translation>Transfer</translation>
    </message>
    <message>
        <source>보낼 것을 아래에서 고르세요</source>
        <translation>Choose what to send below</translation>
    </message>
    <message>
        <source>받을 곳을 위에서 고르세요</source>
        <translation>Choose where it goes above</translation>
    </message>
    <message>
        <source>받는 장치가 읽기 전용이라 복사할 수 없습니다.</source>
        <translation>The receiving device is read-only: nothing can be copied onto it.</translation>
    </message>
    <message>
        <source>%1 → %2: 대기 중</source>
        <translation>%1 → %2: waiting</translation>
    </message>
    <message>
        <source>눌러서 전송 목록 보기</source>
        <translation>Tap to see the transfer list</translation>
    </message>
    <message>
        <source>장치 설정</source>
        <translation>Device Settings</translation>
    </message>
    <message>
        <source>언어 선택을 저장하지 못했습니다 (%1). 다음에 켤 때는 이전 언어로 시작합니다.</source>
        <translation>The language choice was not saved (%1). The next start uses the previous language.</translation>
    </message>
    <message>
        <source>홈</source>
        <translation>Home</translation>
    </message>
    <message>
        <source>장치</source>
        <translation>Setup</translation>
    </message>
    <message>
        <source>연결</source>
        <translation>Net</translation>
    </message>
    <message>
        <source>네트워크 설정</source>
        <translation>Network settings</translation>
    </message>
    <message>
        <source>복사</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>파일 복사</source>
        <translation>Copy files</translation>
    </message>
    <message>
        <source>전송</source>
        <translation>Queue</translation>
    </message>
    <message>
        <source>전송 목록</source>
        <translation>Transfer list</translation>
    </message>
    <message>
        <source>끄기</source>
        <translation>Off</translation>
    </message>
    <message>
        <source>연결된 USB 장치가 없습니다.</source>
        <translation>No USB device is connected.</translation>
    </message>
    <message>
        <source>제거할 장치를 먼저 목록에서 선택하세요.</source>
        <translation>First choose the device to remove in the list.</translation>
    </message>
    <message>
        <source>장치를 제거했습니다.
이제 USB 장치를 뽑아도 됩니다.</source>
        <translation>The device was removed.
You may now pull out the USB device.</translation>
    </message>
    <message>
        <source>USB 장치를 연결하지 못했습니다: %1</source>
        <translation>The USB device could not be mounted: %1</translation>
    </message>
    <message>
        <source>연결되어 있는 USB</source>
        <translation>Connected USB devices</translation>
    </message>
    <message>
        <source>장치제거</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>취소</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>읽기 전용</source>
        <translation>Read-only</translation>
    </message>
    <message>
        <source>USB 장치 정보
마운트되어 있지 않은 장치입니다.
</source>
        <translation>USB device information
The device is not mounted.
</translation>
    </message>
    <message>
        <source>USB 장치 정보
전체 용량 : %1
사용 중인 용량 : %2
사용 가능한 용량 : %3
마운트된 폴더 : %4
</source>
        <translation>USB device information
Capacity: %1
Used: %2
Available: %3
Mounted at: %4
</translation>
    </message>
    <message>
        <source>전송 중인 파일이 있어 장치를 제거할 수 없습니다.
전송이 끝난 뒤 다시 시도하세요.</source>
        <translation>Files are being transferred, so the device cannot be removed.
Try again when the transfers have ended.</translation>
    </message>
    <message>
        <source>장치를 제거하지 못했습니다.
</source>
        <translation>The device could not be removed.
</translation>
    </message>
    <message>
        <source>재시도</source>
        <translation>Retry</translation>
    </message>
    <message>
        <source>멈춤</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>정리</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>복사한 뒤 다시 읽어 확인</source>
        <translation>Verify after copying</translation>
    </message>
    <message>
        <source>계속</source>
        <translation>Resume</translation>
    </message>
    <message numerus="yes">
        <source>대기열 일시 정지: %n개 대기 중</source>
        <translation>
            <numerusform>Queue paused: %n waiting</numerusform>
            <numerusform>Queue paused: %n waiting</numerusform>
        </translation>
    </message>
    <message>
        <source>대기열 일시 정지</source>
        <translation>Queue paused</translation>
    </message>
    <message numerus="yes">
        <source>대기열에 %n개</source>
        <translation>
            <numerusform>%n in the queue</numerusform>
            <numerusform>%n in the queue</numerusform>
        </translation>
    </message>
    <message>
        <source>기다리는 전송 없음</source>
        <translation>No transfers waiting</translation>
    </message>
    <message>
        <source>%1
%2
이 전송을 취소할까요?</source>
        <translation>%1
%2
Cancel this transfer?</translation>
    </message>
    <message>
        <source>전송 취소</source>
        <translation>Cancel it</translation>
    </message>
    <message>
        <source>계속 전송</source>
        <translation>Keep going</translation>
    </message>
    <message numerus="yes">
        <source>전송 %n개가 대기 중이거나 진행 중입니다.</source>
        <translation>
            <numerusform>%n transfer is waiting or running.</numerusform>
            <numerusform>%n transfers are waiting or running.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>FTP 클라이언트 %n개가 접속해 있습니다.</source>
        <translation>
            <numerusform>%n FTP client is connected.</numerusform>
            <numerusform>%n FTP clients are connected.</numerusform>
        </translation>
    </message>
    <message>
        <source>모두 멈추고 끌까요?</source>
        <translation>Stop them and shut down?</translation>
    </message>
    <message>
        <source>예, 멈추고 끄기</source>
        <translation>Yes, stop and shut down</translation>
    </message>
    <message>
        <source>아니요, 계속 켜 두기</source>
        <translation>No, keep running</translation>
    </message>
</context>
</TS>
