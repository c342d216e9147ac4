<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="vi">
<context>
    <name>Vistrel</name>
    <message>
        <source>Keep this display setting?</source>
        <translation>Giữ thiết lập màn hình này?</translation>
    </message>
    <message>
        <source>Going back in %1 seconds</source>
        <translation>Sẽ hoàn tác sau %1 giây</translation>
    </message>
    <message>
        <source>Go Back</source>
        <translation>Hoàn tác</translation>
    </message>
    <message>
        <source>Keep</source>
        <translation>Giữ lại</translation>
    </message>
    <message>
        <source>Vistrel can&apos;t open its database</source>
        <translation>Vistrel không mở được cơ sở dữ liệu của mình</translation>
    </message>
    <message>
        <source>Settings can&apos;t be saved until this is fixed.</source>
        <translation>Không thể lưu thiết lập cho đến khi lỗi này được khắc phục.</translation>
    </message>
    <message>
        <source>The database is at:</source>
        <translation>Cơ sở dữ liệu nằm tại:</translation>
    </message>
    <message>
        <source>Continue Anyway</source>
        <translation>Vẫn tiếp tục</translation>
    </message>
    <message>
        <source>Show in File Manager</source>
        <translation>Hiện trong trình quản lý tệp</translation>
    </message>
    <message>
        <source>Vistrel</source>
        <translation>Vistrel</translation>
    </message>
    <message>
        <source>Arrangement</source>
        <translation>Bố trí</translation>
    </message>
    <message>
        <source>Virtual Screens</source>
        <translation>Màn hình ảo</translation>
    </message>
    <message>
        <source>Picture in Picture</source>
        <translation>Hình trong hình</translation>
    </message>
    <message>
        <source>Shortcuts</source>
        <translation>Phím tắt</translation>
    </message>
    <message>
        <source>Automation</source>
        <translation>Tự động hóa</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Cài đặt</translation>
    </message>
    <message>
        <source>About Vistrel</source>
        <translation>Giới thiệu Vistrel</translation>
    </message>
    <message>
        <source>No displays</source>
        <translation>Không có màn hình</translation>
    </message>
    <message>
        <source>This page is not available yet.</source>
        <translation>Trang này chưa có sẵn.</translation>
    </message>
    <message>
        <source>Check for Updates…</source>
        <translation>Kiểm tra cập nhật…</translation>
    </message>
    <message>
        <source>Settings…</source>
        <translation>Cài đặt…</translation>
    </message>
    <message>
        <source>Quit Vistrel</source>
        <translation>Thoát Vistrel</translation>
    </message>
    <message>
        <source>Show Vistrel</source>
        <translation>Hiện Vistrel</translation>
    </message>
    <message>
        <source>%@ is the main display</source>
        <translation>%@ là màn hình chính</translation>
    </message>
    <message>
        <source>%@ mirrors %@</source>
        <translation>%@ phản chiếu %@</translation>
    </message>
    <message>
        <source>%@ no longer mirrors</source>
        <translation>%@ không còn phản chiếu</translation>
    </message>
    <message>
        <source>This system doesn&apos;t offer the call this needs.</source>
        <translation>Hệ thống này không cung cấp chức năng cần thiết cho việc này.</translation>
    </message>
    <message>
        <source>Switching the built-in display off is a risky setting: on some computers it only comes back after a restart. Turn on the risky settings under Safety to allow it.</source>
        <translation>Tắt màn hình tích hợp là một thiết lập rủi ro: trên một số máy tính, màn hình chỉ bật lại sau khi khởi động lại. Hãy bật các thiết lập rủi ro trong mục An toàn để cho phép việc này.</translation>
    </message>
    <message>
        <source>The last display stays on.</source>
        <translation>Màn hình cuối cùng phải được giữ bật.</translation>
    </message>
    <message>
        <source>%1 is switched off</source>
        <translation>%1 đã bị tắt</translation>
    </message>
    <message>
        <source>Text as big as on </source>
        <translation>Chữ to bằng trên </translation>
    </message>
</context>
</TS>
