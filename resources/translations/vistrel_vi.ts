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
        <source>The other settings of this display are not available yet.</source>
        <translation>Các thiết lập khác của màn hình này chưa có sẵn.</translation>
    </message>
    <message>
        <source>The other arrangement settings are not available yet.</source>
        <translation>Các thiết lập bố trí khác chưa có sẵn.</translation>
    </message>
    <message>
        <source>Connection</source>
        <translation>Kết nối</translation>
    </message>
    <message>
        <source>switched off</source>
        <translation>đã tắt</translation>
    </message>
    <message>
        <source>Switch On</source>
        <translation>Bật</translation>
    </message>
    <message>
        <source>Switch a display off again after the computer wakes</source>
        <translation>Tắt lại màn hình sau khi máy tính thoát khỏi chế độ ngủ</translation>
    </message>
    <message>
        <source>The system may switch every display back on when it wakes.</source>
        <translation>Khi thoát khỏi chế độ ngủ, hệ thống có thể bật lại mọi màn hình.</translation>
    </message>
    <message>
        <source>Switch the built-in display off while another is connected</source>
        <translation>Tắt màn hình tích hợp khi có màn hình khác được kết nối</translation>
    </message>
    <message>
        <source>Keep the computer awake while %1 is connected</source>
        <translation>Không cho máy tính ngủ khi %1 đang được kết nối</translation>
    </message>
    <message>
        <source>A display is switched off from its own page. Everything Vistrel switched off comes back when Vistrel quits.</source>
        <translation>Mỗi màn hình được tắt từ trang riêng của nó. Mọi màn hình Vistrel đã tắt sẽ bật lại khi Vistrel thoát.</translation>
    </message>
    <message>
        <source>Tablets</source>
        <translation>Máy tính bảng</translation>
    </message>
    <message>
        <source>Experimental: not yet tried with a tablet.</source>
        <translation>Thử nghiệm: chưa được thử với máy tính bảng.</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>Ngắt kết nối</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>Kết nối</translation>
    </message>
    <message>
        <source>Switch this display off</source>
        <translation>Tắt màn hình này</translation>
    </message>
    <message>
        <source>The system stops using it, as if its cable were pulled. Switch it back on from the Arrangement page; it also returns when Vistrel quits.</source>
        <translation>Hệ thống sẽ ngừng dùng màn hình này, như thể cáp đã bị rút ra. Hãy bật lại từ trang Bố trí; màn hình cũng sẽ trở lại khi Vistrel thoát.</translation>
    </message>
    <message>
        <source>Switch Off</source>
        <translation>Tắt</translation>
    </message>
    <message>
        <source>Experimental: not yet tried on a real monitor.</source>
        <translation>Thử nghiệm: chưa được thử trên màn hình thật.</translation>
    </message>
    <message>
        <source>%1: HDR on</source>
        <translation>%1: bật HDR</translation>
    </message>
    <message>
        <source>%1: HDR off</source>
        <translation>%1: tắt HDR</translation>
    </message>
    <message>
        <source>Text as big as on %1</source>
        <translation>Cỡ chữ như trên %1</translation>
    </message>
    <message>
        <source>The displays were rearranged</source>
        <translation>Các màn hình đã được sắp xếp lại</translation>
    </message>
</context>
</TS>
