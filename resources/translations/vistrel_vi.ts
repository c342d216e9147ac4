<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="vi">
<context>
    <name>Vistrel</name>
    <message>
        <source>Keep this display setting?</source>
        <translation>Giữ thiết lập màn hình này?</translation>
    </message>
    <message numerus="yes">
        <source>Going back in %n second(s)</source>
        <translation>
            <numerusform>Sẽ hoàn tác sau %n giây</numerusform>
        </translation>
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
        <source>Its record for switching it back on could not be written (is the disk full or the data folder read-only?), so it stays on.</source>
        <translation>Không ghi được bản ghi để bật lại màn hình này (ổ đĩa đã đầy hay thư mục dữ liệu chỉ cho phép đọc?), nên màn hình vẫn được giữ bật.</translation>
    </message>
    <message>
        <source>The system refused to switch it off.</source>
        <translation>Hệ thống đã từ chối tắt màn hình này.</translation>
    </message>
    <message>
        <source>%1 is switched off</source>
        <translation>%1 đã bị tắt</translation>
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
    <message>
        <source>Monitor Controls (DDC)</source>
        <translation>Điều khiển màn hình (DDC)</translation>
    </message>
    <message>
        <source>Experimental: written from how other open-source tools talk to monitors, and not yet tried on a real one.</source>
        <translation>Thử nghiệm: viết theo cách các công cụ mã nguồn mở khác giao tiếp với màn hình, chưa được thử trên màn hình thật.</translation>
    </message>
    <message>
        <source>Use DDC with this monitor</source>
        <translation>Dùng DDC với màn hình này</translation>
    </message>
    <message>
        <source>Turn this off for a monitor that flickers or loses its signal when it is sent commands.</source>
        <translation>Tắt mục này nếu màn hình bị nháy hoặc mất tín hiệu khi nhận lệnh.</translation>
    </message>
    <message>
        <source>No DDC connection was found for this display. Docks, adapters and TVs often don&apos;t pass it on.</source>
        <translation>Không tìm thấy kết nối DDC cho màn hình này. Dock, bộ chuyển đổi và TV thường không truyền tiếp kết nối này.</translation>
    </message>
    <message>
        <source>Try Again</source>
        <translation>Thử lại</translation>
    </message>
    <message>
        <source>Picture and Sound</source>
        <translation>Hình ảnh và âm thanh</translation>
    </message>
    <message>
        <source>A slider that does nothing means the monitor doesn&apos;t have that setting. Values are remembered here, since monitors are slow and unreliable at reporting them.</source>
        <translation>Thanh trượt không có tác dụng nghĩa là màn hình không có thiết lập đó. Các giá trị được ghi nhớ tại đây, vì màn hình báo giá trị chậm và không đáng tin cậy.</translation>
    </message>
    <message>
        <source>Contrast</source>
        <translation>Độ tương phản</translation>
    </message>
    <message>
        <source>Volume</source>
        <translation>Âm lượng</translation>
    </message>
    <message>
        <source>Mute</source>
        <translation>Tắt tiếng</translation>
    </message>
    <message>
        <source>Red</source>
        <translation>Đỏ</translation>
    </message>
    <message>
        <source>Green</source>
        <translation>Lục</translation>
    </message>
    <message>
        <source>Blue</source>
        <translation>Lam</translation>
    </message>
    <message>
        <source>Input</source>
        <translation>Đầu vào</translation>
    </message>
    <message>
        <source>Switching to an input with nothing connected leaves the monitor without a picture until you switch back with its own buttons.</source>
        <translation>Chuyển sang một đầu vào không cắm gì sẽ khiến màn hình mất hình cho đến khi bạn chuyển lại bằng các nút trên chính màn hình.</translation>
    </message>
    <message>
        <source>Rename…</source>
        <translation>Đổi tên…</translation>
    </message>
    <message>
        <source>Switch</source>
        <translation>Chuyển</translation>
    </message>
    <message>
        <source>This monitor needs LG&apos;s own input command</source>
        <translation>Màn hình này cần lệnh chọn đầu vào riêng của LG</translation>
    </message>
    <message>
        <source>Rename Input</source>
        <translation>Đổi tên đầu vào</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Tên</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Lưu</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Hủy</translation>
    </message>
    <message>
        <source>Power</source>
        <translation>Nguồn</translation>
    </message>
    <message>
        <source>Standby</source>
        <translation>Chờ</translation>
    </message>
    <message>
        <source>Wake</source>
        <translation>Đánh thức</translation>
    </message>
    <message>
        <source>Turn Off…</source>
        <translation>Tắt…</translation>
    </message>
    <message>
        <source>Turn this monitor off?</source>
        <translation>Tắt màn hình này?</translation>
    </message>
    <message>
        <source>Many monitors stop listening once they are off and have to be turned on with their own button.</source>
        <translation>Nhiều màn hình ngừng nhận lệnh khi đã tắt và phải được bật lại bằng nút trên chính màn hình.</translation>
    </message>
    <message>
        <source>Turn Off</source>
        <translation>Tắt</translation>
    </message>
    <message>
        <source>Your Own Controls</source>
        <translation>Điều khiển của riêng bạn</translation>
    </message>
    <message>
        <source>For settings Vistrel doesn&apos;t list, by their VCP code from the monitor&apos;s documentation. A wrong code can change something you can&apos;t easily change back; nothing is written to a code until you move its slider.</source>
        <translation>Dành cho các thiết lập Vistrel không liệt kê, theo mã VCP trong tài liệu của màn hình. Mã sai có thể thay đổi thứ bạn khó đổi lại; không có gì được ghi vào một mã cho đến khi bạn kéo thanh trượt của nó.</translation>
    </message>
    <message>
        <source>Code</source>
        <translation>Mã</translation>
    </message>
    <message>
        <source>Most</source>
        <translation>Tối đa</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Thêm</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Xóa</translation>
    </message>
    <message>
        <source>Timing</source>
        <translation>Thời gian</translation>
    </message>
    <message>
        <source>Most monitors work with these as they are. Some need 50 ms before each command.</source>
        <translation>Hầu hết màn hình hoạt động tốt với các giá trị này. Một số cần 50 ms trước mỗi lệnh.</translation>
    </message>
    <message>
        <source>Wait before each command</source>
        <translation>Chờ trước mỗi lệnh</translation>
    </message>
    <message>
        <source>Send each command</source>
        <translation>Gửi mỗi lệnh</translation>
    </message>
    <message>
        <source>Wait for an answer</source>
        <translation>Chờ trả lời</translation>
    </message>
    <message>
        <source>Ask again up to</source>
        <translation>Hỏi lại tối đa</translation>
    </message>
    <message>
        <source>Accept answers whose checksum is wrong</source>
        <translation>Chấp nhận câu trả lời có tổng kiểm tra sai</translation>
    </message>
    <message>
        <source>Drag a display to where it stands on your desk. The one with the white strip is the main display.</source>
        <translation>Kéo một màn hình đến đúng chỗ nó đặt trên bàn của bạn. Màn hình có dải trắng là màn hình chính.</translation>
    </message>
    <message>
        <source>Swap %1 and %2</source>
        <translation>Đổi chỗ %1 và %2</translation>
    </message>
    <message>
        <source>Protection</source>
        <translation>Bảo vệ</translation>
    </message>
    <message>
        <source>Put the arrangement back when the system changes it</source>
        <translation>Khôi phục bố trí khi hệ thống thay đổi nó</translation>
    </message>
    <message>
        <source>After sleep, or when a display is plugged in, the system sometimes moves displays around or picks another resolution. Vistrel keeps one arrangement for each set of displays and returns to it.</source>
        <translation>Sau khi ngủ, hoặc khi một màn hình được cắm vào, hệ thống đôi khi xáo trộn vị trí các màn hình hoặc chọn độ phân giải khác. Vistrel giữ một bố trí cho mỗi bộ màn hình và đưa chúng trở về bố trí đó.</translation>
    </message>
    <message>
        <source>An arrangement is kept for these displays.</source>
        <translation>Đã lưu một bố trí cho các màn hình này.</translation>
    </message>
    <message>
        <source>Nothing is kept for these displays yet.</source>
        <translation>Chưa lưu bố trí nào cho các màn hình này.</translation>
    </message>
    <message>
        <source>Forget</source>
        <translation>Quên</translation>
    </message>
    <message>
        <source>Put It Back Now</source>
        <translation>Khôi phục ngay</translation>
    </message>
    <message>
        <source>Keep the Current One</source>
        <translation>Giữ bố trí hiện tại</translation>
    </message>
    <message>
        <source>The system undid the arrangement three times in a row, so Vistrel stopped putting it back. Keep the current one to start again.</source>
        <translation>Hệ thống đã hoàn tác bố trí ba lần liên tiếp nên Vistrel đã ngừng khôi phục. Hãy giữ bố trí hiện tại để bắt đầu lại.</translation>
    </message>
    <message>
        <source>Position and main display</source>
        <translation>Vị trí và màn hình chính</translation>
    </message>
    <message>
        <source>Resolution and refresh rate</source>
        <translation>Độ phân giải và tần số quét</translation>
    </message>
    <message>
        <source>Rotation</source>
        <translation>Xoay màn hình</translation>
    </message>
    <message>
        <source>Mirroring</source>
        <translation>Phản chiếu màn hình</translation>
    </message>
    <message>
        <source>Color profile</source>
        <translation>Hồ sơ màu</translation>
    </message>
    <message>
        <source>HDR</source>
        <translation>Chế độ HDR</translation>
    </message>
    <message>
        <source>A change you make in the display settings counts as the system&apos;s and is undone too: after one, choose Keep the Current One.</source>
        <translation>Thay đổi bạn thực hiện trong phần cài đặt màn hình cũng được tính là của hệ thống và cũng sẽ bị hoàn tác: sau mỗi lần như vậy, hãy chọn Giữ bố trí hiện tại.</translation>
    </message>
    <message>
        <source>Picture</source>
        <translation>Hình ảnh</translation>
    </message>
    <message>
        <source>Gamma</source>
        <translation>Hệ số gamma</translation>
    </message>
    <message>
        <source>Color temperature</source>
        <translation>Nhiệt độ màu</translation>
    </message>
    <message>
        <source>Invert colors</source>
        <translation>Đảo ngược màu</translation>
    </message>
    <message>
        <source>Color steps</source>
        <translation>Số mức màu</translation>
    </message>
    <message>
        <source>All</source>
        <translation>Tất cả</translation>
    </message>
    <message>
        <source>Reset to Default</source>
        <translation>Đặt lại mặc định</translation>
    </message>
    <message>
        <source>These use the color table, which isn&apos;t used for this display. See Safety below, and the display&apos;s color profile.</source>
        <translation>Các mục này dùng bảng màu, nhưng màn hình này không dùng bảng màu. Xem mục An toàn bên dưới và hồ sơ màu của màn hình.</translation>
    </message>
    <message>
        <source>Dimming overlays need a compositing window manager, and none is running: the color table dims this display instead.</source>
        <translation>Lớp phủ làm tối cần một trình quản lý cửa sổ có hỗ trợ kết hợp hình (compositing), nhưng hiện không có trình nào đang chạy: bảng màu sẽ làm tối màn hình này thay cho lớp phủ.</translation>
    </message>
    <message>
        <source>Applied by Vistrel while it runs, and dropped by the shortcut under Safety. Screenshots don&apos;t show them.</source>
        <translation>Vistrel áp dụng các mục này khi đang chạy, và phím tắt trong mục An toàn sẽ gỡ bỏ chúng. Ảnh chụp màn hình không thể hiện chúng.</translation>
    </message>
    <message>
        <source>More Resolutions</source>
        <translation>Thêm độ phân giải</translation>
    </message>
    <message>
        <source>The system offers a handful of sharp resolutions for a display. Vistrel can add many more in between, in the display&apos;s own shape, for a finer choice between larger text and more space. They are added to a system file for this model of display, so they stay after Vistrel is gone, until removed here.</source>
        <translation>Hệ thống chỉ đưa ra một vài độ phân giải sắc nét cho mỗi màn hình. Vistrel có thể thêm nhiều độ phân giải ở giữa, theo đúng tỉ lệ của màn hình, để bạn chọn tinh hơn giữa chữ to hơn và không gian rộng hơn. Chúng được thêm vào một tệp hệ thống cho kiểu màn hình này, nên vẫn còn sau khi gỡ Vistrel, cho đến khi được xoá tại đây.</translation>
    </message>
    <message>
        <source>Experimental: the file follows the system&apos;s own for this computer&apos;s display, but installing it has not been tried yet.</source>
        <translation>Thử nghiệm: tệp theo mẫu tệp riêng của hệ thống cho màn hình của máy tính này, nhưng việc cài đặt nó chưa được thử.</translation>
    </message>
    <message>
        <source>To add</source>
        <translation>Sẽ thêm</translation>
    </message>
    <message>
        <source>Also add</source>
        <translation>Thêm cả</translation>
    </message>
    <message>
        <source>Sizes</source>
        <translation>Kích thước</translation>
    </message>
    <message>
        <source>The system asks for an administrator&apos;s password each time. The file applies to every display of this model and every user of this computer. A resolution can&apos;t be larger than the panel itself.</source>
        <translation>Hệ thống hỏi mật khẩu quản trị viên mỗi lần. Tệp áp dụng cho mọi màn hình cùng kiểu này và mọi người dùng của máy tính này. Độ phân giải không thể lớn hơn chính tấm nền.</translation>
    </message>
    <message>
        <source>%1 sizes, from %2 to %3</source>
        <translation>%1 kích thước, từ %2 đến %3</translation>
    </message>
    <message>
        <source>1 size: %1</source>
        <translation>1 kích thước: %1</translation>
    </message>
    <message>
        <source>Installed: 1 size in the file.</source>
        <translation>Đã cài: tệp có 1 kích thước.</translation>
    </message>
    <message>
        <source>Installed: %1 sizes in the file.</source>
        <translation>Đã cài: tệp có %1 kích thước.</translation>
    </message>
    <message>
        <source>Another tool&apos;s file is installed for this display. Vistrel adds to it and can put it back.</source>
        <translation>Một công cụ khác đã cài tệp cho màn hình này. Vistrel thêm vào tệp đó và có thể đặt lại tệp cũ.</translation>
    </message>
    <message>
        <source>Remove…</source>
        <translation>Gỡ bỏ…</translation>
    </message>
    <message>
        <source>Install Again…</source>
        <translation>Cài lại…</translation>
    </message>
    <message>
        <source>Install…</source>
        <translation>Cài đặt…</translation>
    </message>
    <message>
        <source>Nothing was installed.</source>
        <translation>Không có gì được cài đặt.</translation>
    </message>
    <message>
        <source>Installed. Restart the computer to see the new resolutions.</source>
        <translation>Đã cài. Hãy khởi động lại máy tính để thấy các độ phân giải mới.</translation>
    </message>
    <message>
        <source>Installed. Unplug the display and plug it back in, or restart the computer, to see the new resolutions.</source>
        <translation>Đã cài. Hãy rút màn hình ra rồi cắm lại, hoặc khởi động lại máy tính, để thấy các độ phân giải mới.</translation>
    </message>
    <message>
        <source>Removed. The resolutions go after a restart.</source>
        <translation>Đã gỡ. Các độ phân giải sẽ mất sau khi khởi động lại.</translation>
    </message>
    <message>
        <source>Nothing was changed.</source>
        <translation>Không có gì thay đổi.</translation>
    </message>
    <message>
        <source>Settings and Diagnostics</source>
        <translation>Cài đặt và chẩn đoán</translation>
    </message>
    <message>
        <source>Export Display Settings…</source>
        <translation>Xuất cài đặt màn hình…</translation>
    </message>
    <message>
        <source>Import…</source>
        <translation>Nhập…</translation>
    </message>
    <message>
        <source>Show Log…</source>
        <translation>Xem nhật ký…</translation>
    </message>
    <message>
        <source>Save a Report…</source>
        <translation>Lưu báo cáo…</translation>
    </message>
    <message>
        <source>The export holds what is set for each display, the kept arrangements, virtual screens and pictures. The report describes the displays and what they answered, for when something doesn&apos;t work; serial numbers are left out.</source>
        <translation>Bản xuất chứa những gì đã đặt cho từng màn hình, các bố cục đã giữ, màn hình ảo và hình ảnh. Báo cáo mô tả các màn hình và những gì chúng trả lời, để dùng khi có gì đó không hoạt động; số sê-ri được bỏ ra.</translation>
    </message>
    <message>
        <source>The file could not be written.</source>
        <translation>Không thể ghi tệp.</translation>
    </message>
    <message>
        <source>Exported.</source>
        <translation>Đã xuất.</translation>
    </message>
    <message>
        <source>Imported. Quit and reopen Vistrel to use everything in it.</source>
        <translation>Đã nhập. Hãy thoát rồi mở lại Vistrel để dùng mọi thứ trong đó.</translation>
    </message>
    <message numerus="yes">
        <source>It adds %n event rule(s) that start programs when displays change: look them over under When Displays Change on the Arrangement page.</source>
        <translation>
            <numerusform>Tệp này thêm %n quy tắc sự kiện chạy chương trình khi màn hình thay đổi: hãy xem lại chúng ở mục Khi màn hình thay đổi trên trang Bố trí.</numerusform>
        </translation>
    </message>
    <message>
        <source>It has switched HTTP commands on: Vistrel now takes them on port %1.</source>
        <translation>Tệp này đã bật lệnh HTTP: giờ Vistrel nhận lệnh trên cổng %1.</translation>
    </message>
    <message>
        <source>No token can be kept, so every HTTP request is refused: other users can open the data folder %1. Make it private with “chmod 700 %1”; the next request then makes the token.</source>
        <translation>Không thể giữ mã truy cập nên mọi yêu cầu HTTP đều bị từ chối: người dùng khác có thể mở thư mục dữ liệu %1. Hãy đặt nó thành riêng tư bằng “chmod 700 %1”; yêu cầu tiếp theo sẽ tạo mã truy cập.</translation>
    </message>
    <message>
        <source>The token file %1 can be read by other users, so it is not used and every HTTP request is refused. Make it private with “chmod 600 %1”, or delete it to get a new token.</source>
        <translation>Người dùng khác có thể đọc tệp mã truy cập %1 nên nó không được dùng và mọi yêu cầu HTTP đều bị từ chối. Hãy đặt nó thành riêng tư bằng “chmod 600 %1”, hoặc xoá nó để có mã truy cập mới.</translation>
    </message>
    <message>
        <source>No token could be read or kept, so every HTTP request is refused. The log says why.</source>
        <translation>Không đọc hay giữ được mã truy cập nên mọi yêu cầu HTTP đều bị từ chối. Nhật ký cho biết lý do.</translation>
    </message>
    <message>
        <source>The arrangement could not be saved (is the disk full or the data folder read-only?).</source>
        <translation>Không lưu được cách sắp xếp (ổ đĩa đã đầy hay thư mục dữ liệu chỉ cho đọc?).</translation>
    </message>
    <message>
        <source>A change could not be saved and will be lost when Vistrel quits. Is the disk full or the data folder read-only?</source>
        <translation>Không lưu được một thay đổi, nó sẽ mất khi Vistrel thoát. Ổ đĩa đã đầy hay thư mục dữ liệu chỉ cho đọc?</translation>
    </message>
    <message>
        <source>That file is larger than a Vistrel display export can be (8 MB).</source>
        <translation>Tệp đó lớn hơn mức một bản xuất cài đặt màn hình của Vistrel có thể có (8 MB).</translation>
    </message>
    <message>
        <source>That file isn&apos;t a Vistrel display export.</source>
        <translation>Tệp đó không phải bản xuất cài đặt màn hình của Vistrel.</translation>
    </message>
    <message>
        <source>Saved.</source>
        <translation>Đã lưu.</translation>
    </message>
    <message>
        <source>Find in the log</source>
        <translation>Tìm trong nhật ký</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>Tìm kiếm</translation>
    </message>
    <message>
        <source>Problems only</source>
        <translation>Chỉ sự cố</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Sao chép</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Xoá</translation>
    </message>
    <message>
        <source>Nothing logged yet.</source>
        <translation>Chưa có gì được ghi.</translation>
    </message>
    <message>
        <source>What Vistrel wrote since it started.</source>
        <translation>Những gì Vistrel đã ghi từ khi khởi động.</translation>
    </message>
    <message>
        <source>Vistrel Log</source>
        <translation>Nhật ký Vistrel</translation>
    </message>
    <message>
        <source>Every display of your computer, from the system tray.</source>
        <translation>Mọi màn hình của máy tính, ngay từ khay hệ thống.</translation>
    </message>
    <message>
        <source>Version %1</source>
        <translation>Phiên bản %1</translation>
    </message>
    <message>
        <source>Released %1</source>
        <translation>Phát hành %1</translation>
    </message>
    <message>
        <source>Display backend: %1</source>
        <translation>Nền tảng hiển thị: %1</translation>
    </message>
    <message>
        <source>© 2026 Qelvora. All rights reserved.</source>
        <translation>© 2026 Qelvora. Bảo lưu mọi quyền.</translation>
    </message>
    <message>
        <source>Website</source>
        <translation>Trang web</translation>
    </message>
    <message>
        <source>This needs the screen-capture permission.</source>
        <translation>Cần có quyền chụp màn hình.</translation>
    </message>
    <message>
        <source>The screen can&apos;t be captured. Check the screen-capture permission.</source>
        <translation>Không thể chụp màn hình. Hãy kiểm tra quyền chụp màn hình.</translation>
    </message>
    <message>
        <source>The display to show isn&apos;t connected.</source>
        <translation>Màn hình cần hiển thị chưa được kết nối.</translation>
    </message>
    <message>
        <source>The window to show isn&apos;t open.</source>
        <translation>Cửa sổ cần hiển thị chưa được mở.</translation>
    </message>
    <message>
        <source>The picture stopped: what it showed is gone.</source>
        <translation>Hình đã dừng: nội dung nó hiển thị không còn nữa.</translation>
    </message>
    <message>
        <source>A display can&apos;t show a picture of itself here: the picture would capture itself.</source>
        <translation>Ở đây, một màn hình không thể hiển thị hình của chính nó: hình sẽ tự chụp lại chính mình.</translation>
    </message>
    <message>
        <source>This display is switched off.</source>
        <translation>Màn hình này đang tắt.</translation>
    </message>
    <message>
        <source>This display is not connected.</source>
        <translation>Màn hình này không được kết nối.</translation>
    </message>
    <message>
        <source>Brightness</source>
        <translation>Độ sáng</translation>
    </message>
    <message>
        <source>The reference preset in use holds the brightness in place.</source>
        <translation>Chế độ màu tham chiếu đang dùng giữ cố định độ sáng.</translation>
    </message>
    <message>
        <source>Apply Them From Now On</source>
        <translation>Áp dụng từ bây giờ</translation>
    </message>
    <message>
        <source>Another app changed a display&apos;s colors after Vistrel did. Vistrel doesn&apos;t change them back over it.</source>
        <translation>Một chương trình khác đã đổi màu của một màn hình sau Vistrel. Vistrel không đổi lại đè lên chương trình đó.</translation>
    </message>
    <message>
        <source>Vistrel ended while applying display settings last time, so the saved ones were not applied now.</source>
        <translation>Lần trước Vistrel đã dừng giữa chừng khi đang áp dụng thiết lập màn hình, nên lần này các thiết lập đã lưu không được áp dụng.</translation>
    </message>
    <message>
        <source>Vistrel was opened with Shift held, so saved display settings were not applied.</source>
        <translation>Vistrel được mở khi đang giữ phím Shift, nên các thiết lập màn hình đã lưu không được áp dụng.</translation>
    </message>
    <message>
        <source>%1 is running. Two apps changing the same display undo each other: use one at a time.</source>
        <translation>%1 đang chạy. Hai chương trình cùng thay đổi một màn hình sẽ hoàn tác lẫn nhau: mỗi lúc chỉ nên dùng một chương trình.</translation>
    </message>
    <message>
        <source>Resolution</source>
        <translation>Độ phân giải</translation>
    </message>
    <message>
        <source>Refresh rate</source>
        <translation>Tần số quét</translation>
    </message>
    <message>
        <source>Reference preset</source>
        <translation>Chế độ màu tham chiếu</translation>
    </message>
    <message>
        <source>HiDPI switch</source>
        <translation>Công tắc HiDPI</translation>
    </message>
    <message>
        <source>Notch area switch</source>
        <translation>Công tắc vùng tai thỏ</translation>
    </message>
    <message>
        <source>XDR switch</source>
        <translation>Công tắc XDR</translation>
    </message>
    <message>
        <source>Menu with rotation, main display, mirror and switch off</source>
        <translation>Menu xoay, màn hình chính, phản chiếu và tắt màn hình</translation>
    </message>
    <message>
        <source>Built-in display</source>
        <translation>Màn hình tích hợp</translation>
    </message>
    <message>
        <source>External display</source>
        <translation>Màn hình ngoài</translation>
    </message>
    <message>
        <source>TV</source>
        <translation>Ti vi</translation>
    </message>
    <message>
        <source>AirPlay display</source>
        <translation>Màn hình AirPlay</translation>
    </message>
    <message>
        <source>Tablet</source>
        <translation>Máy tính bảng</translation>
    </message>
    <message>
        <source>Virtual display</source>
        <translation>Màn hình ảo</translation>
    </message>
    <message>
        <source>Automatic</source>
        <translation>Tự động</translation>
    </message>
    <message>
        <source>The display&apos;s backlight</source>
        <translation>Đèn nền của màn hình</translation>
    </message>
    <message>
        <source>The monitor&apos;s own brightness (DDC)</source>
        <translation>Độ sáng riêng của màn hình (DDC)</translation>
    </message>
    <message>
        <source>The color table</source>
        <translation>Bảng màu</translation>
    </message>
    <message>
        <source>A dark overlay</source>
        <translation>Lớp phủ tối</translation>
    </message>
    <message>
        <source>Overview</source>
        <translation>Tổng quan</translation>
    </message>
    <message>
        <source>Find a resolution, such as 1920</source>
        <translation>Tìm độ phân giải, ví dụ 1920</translation>
    </message>
    <message>
        <source>The list has every mode the display reports, including ones the desktop&apos;s display settings leave out. A star keeps one at the top and gives it a shortcut.</source>
        <translation>Danh sách có mọi chế độ màn hình báo về, kể cả những chế độ mà phần cài đặt màn hình của môi trường desktop bỏ qua. Gắn sao để giữ một chế độ ở đầu danh sách và có phím tắt cho nó.</translation>
    </message>
    <message>
        <source>Color</source>
        <translation>Màu sắc</translation>
    </message>
    <message>
        <source>In the Menu Bar Panel</source>
        <translation>Trong bảng điều khiển trên khay hệ thống</translation>
    </message>
    <message>
        <source>A control the display doesn&apos;t have stays hidden.</source>
        <translation>Điều khiển nào màn hình không có sẽ được ẩn đi.</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Thông tin</translation>
    </message>
    <message>
        <source>Kind</source>
        <translation>Loại</translation>
    </message>
    <message>
        <source>Now</source>
        <translation>Hiện tại</translation>
    </message>
    <message>
        <source>Brightness is changed through</source>
        <translation>Độ sáng được thay đổi qua</translation>
    </message>
    <message>
        <source>Increase Brightness</source>
        <translation>Tăng độ sáng</translation>
    </message>
    <message>
        <source>Decrease Brightness</source>
        <translation>Giảm độ sáng</translation>
    </message>
    <message>
        <source>Increase Display Volume</source>
        <translation>Tăng âm lượng màn hình</translation>
    </message>
    <message>
        <source>Decrease Display Volume</source>
        <translation>Giảm âm lượng màn hình</translation>
    </message>
    <message>
        <source>Mute or Unmute the Display</source>
        <translation>Tắt hoặc bật tiếng màn hình</translation>
    </message>
    <message>
        <source>More Space</source>
        <translation>Thêm không gian</translation>
    </message>
    <message>
        <source>Larger Text</source>
        <translation>Chữ lớn hơn</translation>
    </message>
    <message>
        <source>Turn HiDPI On or Off</source>
        <translation>Bật hoặc tắt HiDPI</translation>
    </message>
    <message>
        <source>Show or Hide the Camera Housing Area</source>
        <translation>Hiện hoặc ẩn vùng quanh camera</translation>
    </message>
    <message>
        <source>Favorite Resolution %1</source>
        <translation>Độ phân giải yêu thích %1</translation>
    </message>
    <message>
        <source>Turn HDR On or Off</source>
        <translation>Bật hoặc tắt HDR</translation>
    </message>
    <message>
        <source>Next Reference Preset</source>
        <translation>Cấu hình tham chiếu tiếp theo</translation>
    </message>
    <message>
        <source>Turn XDR Brightness On or Off</source>
        <translation>Bật hoặc tắt độ sáng XDR</translation>
    </message>
    <message>
        <source>Invert Colors</source>
        <translation>Đảo ngược màu</translation>
    </message>
    <message>
        <source>Rotate to 0°</source>
        <translation>Xoay về 0°</translation>
    </message>
    <message>
        <source>Rotate to 90°</source>
        <translation>Xoay sang 90°</translation>
    </message>
    <message>
        <source>Rotate to 180°</source>
        <translation>Xoay sang 180°</translation>
    </message>
    <message>
        <source>Rotate to 270°</source>
        <translation>Xoay sang 270°</translation>
    </message>
    <message>
        <source>Make This the Main Display</source>
        <translation>Đặt làm màn hình chính</translation>
    </message>
    <message>
        <source>Its brightest</source>
        <translation>Độ sáng tối đa của nó</translation>
    </message>
    <message>
        <source> nits</source>
        <translation> nit</translation>
    </message>
    <message>
        <source>Brightness Sync</source>
        <translation>Đồng bộ độ sáng</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>Tắt</translation>
    </message>
    <message>
        <source>Mirror</source>
        <translation>Phản chiếu</translation>
    </message>
    <message>
        <source>Change it through</source>
        <translation>Thay đổi qua</translation>
    </message>
    <message>
        <source>Go on dimming below the monitor&apos;s lowest brightness</source>
        <translation>Tiếp tục làm tối dưới mức độ sáng thấp nhất của màn hình</translation>
    </message>
    <message>
        <source>Allow dimming all the way to black</source>
        <translation>Cho phép làm tối hẳn đến màu đen</translation>
    </message>
    <message>
        <source>Off, software dimming stops at 15%. A display is never brought back darker than that after sleep or when Vistrel opens.</source>
        <translation>Khi tắt, làm tối bằng phần mềm dừng ở 15%. Sau khi ngủ hoặc khi Vistrel mở, màn hình không bao giờ được khôi phục tối hơn mức đó.</translation>
    </message>
    <message>
        <source>Use the area beside the camera housing</source>
        <translation>Dùng vùng bên cạnh cụm camera</translation>
    </message>
    <message>
        <source>Make Things as Big as on %1: %2</source>
        <translation>Hiển thị to như trên %1: %2</translation>
    </message>
    <message>
        <source>Show Favorites Only</source>
        <translation>Chỉ hiện mục yêu thích</translation>
    </message>
    <message>
        <source>Show All %1 Resolutions</source>
        <translation>Hiện tất cả %1 độ phân giải</translation>
    </message>
    <message>
        <source>Favorite</source>
        <translation>Yêu thích</translation>
    </message>
    <message>
        <source>Native</source>
        <translation>Gốc</translation>
    </message>
    <message>
        <source>Use</source>
        <translation>Dùng</translation>
    </message>
    <message>
        <source>The display&apos;s own</source>
        <translation>Của riêng màn hình</translation>
    </message>
    <message>
        <source>Dithering</source>
        <translation>Dithering (trộn điểm màu)</translation>
    </message>
    <message>
        <source>The display mixes neighbouring colors over time to show shades it hasn&apos;t got. Off, gradients band a little more; some eyes find it calmer.</source>
        <translation>Màn hình trộn các màu lân cận theo thời gian để hiển thị những sắc độ nó không có. Khi tắt, dải chuyển màu hơi bị phân tầng hơn; một số người thấy dễ chịu cho mắt hơn.</translation>
    </message>
    <message>
        <source>With a profile of your choice, Vistrel dims this display with an overlay: changing the color table as well can black the screen out on some computers.</source>
        <translation>Với hồ sơ màu do bạn chọn, Vistrel làm tối màn hình này bằng lớp phủ: thay đổi cả bảng màu có thể làm đen màn hình trên một số máy tính.</translation>
    </message>
    <message>
        <source>Reported name</source>
        <translation>Tên màn hình báo</translation>
    </message>
    <message>
        <source>Maker and model</source>
        <translation>Hãng và kiểu máy</translation>
    </message>
    <message>
        <source>%1, week %2</source>
        <translation>%1, tuần %2</translation>
    </message>
    <message>
        <source>Made</source>
        <translation>Sản xuất</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Kích thước</translation>
    </message>
    <message>
        <source>Panel</source>
        <translation>Tấm nền</translation>
    </message>
    <message>
        <source>Peak brightness it reports</source>
        <translation>Độ sáng tối đa màn hình báo</translation>
    </message>
    <message>
        <source>Serial number</source>
        <translation>Số sê-ri</translation>
    </message>
    <message>
        <source>Show</source>
        <translation>Hiện</translation>
    </message>
    <message>
        <source>Export EDID…</source>
        <translation>Xuất EDID…</translation>
    </message>
    <message>
        <source>An EDID file holds the display&apos;s serial number.</source>
        <translation>Tệp EDID có chứa số sê-ri của màn hình.</translation>
    </message>
    <message>
        <source>Displays</source>
        <translation>Màn hình</translation>
    </message>
    <message>
        <source>Tools</source>
        <translation>Công cụ</translation>
    </message>
    <message>
        <source>Mirror or Stop Mirroring</source>
        <translation>Phản chiếu hoặc ngừng phản chiếu</translation>
    </message>
    <message>
        <source>Switch the Display Off</source>
        <translation>Tắt màn hình</translation>
    </message>
    <message>
        <source>Switch Every Display Back On</source>
        <translation>Bật lại mọi màn hình</translation>
    </message>
    <message>
        <source>Put the Kept Arrangement Back</source>
        <translation>Khôi phục cách sắp xếp đã lưu</translation>
    </message>
    <message>
        <source>Show This Display in a Floating Window</source>
        <translation>Hiện màn hình này trong cửa sổ nổi</translation>
    </message>
    <message>
        <source>Close Every Picture</source>
        <translation>Đóng mọi hình ảnh</translation>
    </message>
    <message>
        <source>Turn Night Light On or Off</source>
        <translation>Bật hoặc tắt ánh sáng ban đêm</translation>
    </message>
    <message>
        <source>Turn True Tone On or Off</source>
        <translation>Bật hoặc tắt True Tone</translation>
    </message>
    <message>
        <source>Switch Between Light and Dark</source>
        <translation>Chuyển giữa sáng và tối</translation>
    </message>
    <message>
        <source>System</source>
        <translation>Hệ thống</translation>
    </message>
    <message>
        <source>Undo Everything on Displays</source>
        <translation>Hoàn tác mọi thứ trên màn hình</translation>
    </message>
    <message>
        <source>Open the menu bar panel</source>
        <translation>Mở bảng điều khiển trên thanh menu</translation>
    </message>
    <message>
        <source>Press keys…</source>
        <translation>Nhấn phím…</translation>
    </message>
    <message>
        <source>None</source>
        <translation>Không có</translation>
    </message>
    <message>
        <source>Remove the shortcut</source>
        <translation>Xoá phím tắt</translation>
    </message>
    <message>
        <source>“%1” already uses this shortcut. Choose a different one.</source>
        <translation>“%1” đã dùng phím tắt này. Hãy chọn một tổ hợp khác.</translation>
    </message>
    <message>
        <source>Another app already uses this shortcut, so it does nothing here. Choose a different one.</source>
        <translation>Một ứng dụng khác đã dùng phím tắt này nên ở đây nó không có tác dụng. Hãy chọn một tổ hợp khác.</translation>
    </message>
    <message>
        <source>No key on the keyboard types this yet. The shortcut waits, and works as soon as a keyboard key types it.</source>
        <translation>Chưa có phím nào trên bàn phím gõ ra phím này. Phím tắt sẽ chờ và hoạt động ngay khi có một phím trên bàn phím gõ ra nó.</translation>
    </message>
    <message>
        <source>Menu Bar Panel</source>
        <translation>Bảng điều khiển trên thanh menu</translation>
    </message>
    <message>
        <source>None of the shortcuts has keys until you record some. The ones below act on the display the pointer is on.</source>
        <translation>Chưa phím tắt nào có tổ hợp phím cho đến khi bạn ghi lại. Các phím tắt bên dưới tác động lên màn hình đang có con trỏ chuột.</translation>
    </message>
    <message>
        <source>The shortcuts below act on the display the pointer is on.</source>
        <translation>Các phím tắt bên dưới tác động lên màn hình đang có con trỏ chuột.</translation>
    </message>
    <message>
        <source>The light in the room</source>
        <translation>Ánh sáng trong phòng</translation>
    </message>
    <message>
        <source>Match the light they give, in nits</source>
        <translation>Khớp lượng ánh sáng chúng phát ra, tính bằng nit</translation>
    </message>
    <message>
        <source>Needs each monitor&apos;s brightest value, set under that display. Off, they are set to the same percentage.</source>
        <translation>Cần độ sáng tối đa của từng màn hình, đặt ở trang của màn hình đó. Khi tắt, chúng được đặt cùng một tỷ lệ phần trăm.</translation>
    </message>
    <message>
        <source>The computer&apos;s light sensor is read once a second while this is on. The built-in display follows the room by itself.</source>
        <translation>Cảm biến ánh sáng của máy tính được đọc mỗi giây một lần khi tùy chọn này bật. Màn hình tích hợp tự theo ánh sáng trong phòng.</translation>
    </message>
    <message>
        <source>System Colors</source>
        <translation>Màu hệ thống</translation>
    </message>
    <message>
        <source>Turn Night Light and True Tone off while a display shows HDR</source>
        <translation>Tắt Ánh sáng đêm và True Tone khi có màn hình đang hiển thị HDR</translation>
    </message>
    <message>
        <source>Both tint the screen, which changes how HDR pictures look. The ones that were on come back when no display shows HDR, and when Vistrel quits.</source>
        <translation>Cả hai đều phủ màu lên màn hình, làm hình ảnh HDR trông khác đi. Những tính năng đang bật sẽ bật lại khi không còn màn hình nào hiển thị HDR, và khi Vistrel thoát.</translation>
    </message>
    <message>
        <source>Never</source>
        <translation>Không bao giờ</translation>
    </message>
    <message>
        <source>XDR Brightness</source>
        <translation>Độ sáng XDR</translation>
    </message>
    <message>
        <source>Let the brightness slider go past 100%</source>
        <translation>Cho thanh trượt độ sáng vượt quá 100%</translation>
    </message>
    <message>
        <source>This display can show HDR highlights much brighter than its usual white. With this on, the slider&apos;s second half uses that range for everything, which helps in sunlight. HDR video loses its highlights meanwhile, and the battery drains faster.</source>
        <translation>Màn hình này có thể hiển thị vùng sáng HDR sáng hơn nhiều so với màu trắng thông thường. Khi bật, nửa sau của thanh trượt dùng dải sáng đó cho mọi nội dung, giúp dễ nhìn dưới nắng. Trong lúc đó video HDR mất các vùng sáng nổi bật, và pin hao nhanh hơn.</translation>
    </message>
    <message>
        <source>Brightest</source>
        <translation>Sáng nhất</translation>
    </message>
    <message>
        <source>The panel holds about 1000 nits over the whole screen and reaches 1600 only for a short while.</source>
        <translation>Tấm nền duy trì khoảng 1000 nit trên toàn màn hình và chỉ đạt 1600 nit trong thời gian ngắn.</translation>
    </message>
    <message>
        <source>Turn off on battery at</source>
        <translation>Tắt khi pin còn</translation>
    </message>
    <message>
        <source>Turn Night Light off meanwhile</source>
        <translation>Tắt Ánh sáng đêm trong lúc đó</translation>
    </message>
    <message>
        <source>Turned off because the battery is low.</source>
        <translation>Đã tắt vì pin yếu.</translation>
    </message>
    <message>
        <source>Turned off because the computer is running hot.</source>
        <translation>Đã tắt vì máy tính đang quá nóng.</translation>
    </message>
    <message>
        <source>Brighter or darker than the source</source>
        <translation>Sáng hơn hoặc tối hơn nguồn</translation>
    </message>
    <message>
        <source>Other displays follow</source>
        <translation>Các màn hình khác theo</translation>
    </message>
    <message>
        <source>The built-in display</source>
        <translation>Màn hình tích hợp</translation>
    </message>
    <message>
        <source>Turned off because the system took the display&apos;s extra range away.</source>
        <translation>Đã tắt vì hệ thống đã thu hồi dải sáng mở rộng của màn hình.</translation>
    </message>
    <message>
        <source>Main display</source>
        <translation>Màn hình chính</translation>
    </message>
    <message>
        <source>Control</source>
        <translation>Điều khiển</translation>
    </message>
    <message>
        <source>The session bus offers Vistrel&apos;s display actions under “com.qelvora.vistrel”: brightness, resolution, switching settings on and off, inputs, and more. They need nothing turned on here.</source>
        <translation>Bus phiên cung cấp các thao tác màn hình của Vistrel dưới tên “com.qelvora.vistrel”: độ sáng, độ phân giải, bật tắt cài đặt, đầu vào và nhiều hơn nữa. Chúng không cần bật gì ở đây.</translation>
    </message>
    <message>
        <source>Take display commands from the command line and from links</source>
        <translation>Nhận lệnh màn hình từ dòng lệnh và từ liên kết</translation>
    </message>
    <message>
        <source>Commands: get, set, toggle, perform. A display is chosen with display=main, pointer, builtin or all, with name=…, or with group=….</source>
        <translation>Lệnh: get, set, toggle, perform. Chọn màn hình bằng display=main, pointer, builtin hoặc all, bằng name=…, hoặc bằng group=….</translation>
    </message>
    <message>
        <source>Port %1 is in use by another program, so HTTP requests don&apos;t reach Vistrel. Vistrel keeps trying and answers once the port is free; or choose another port.</source>
        <translation>Cổng %1 đang được một chương trình khác dùng, nên yêu cầu HTTP không đến được Vistrel. Vistrel vẫn tiếp tục thử và sẽ trả lời ngay khi cổng được giải phóng; hoặc hãy chọn cổng khác.</translation>
    </message>
    <message>
        <source>Vistrel can&apos;t listen on port %1, so HTTP requests don&apos;t reach it. It keeps trying; the log says why.</source>
        <translation>Vistrel không lắng nghe được trên cổng %1, nên yêu cầu HTTP không đến được. Vistrel vẫn tiếp tục thử; nhật ký cho biết lý do.</translation>
    </message>
    <message>
        <source>The stored port %1 is not one from 1024 to 65535, so nothing listens. Choose a port here.</source>
        <translation>Cổng đã lưu %1 không nằm trong khoảng 1024 đến 65535, nên không có gì lắng nghe. Hãy chọn một cổng ở đây.</translation>
    </message>
    <message>
        <source>Take them over HTTP on this computer</source>
        <translation>Nhận lệnh qua HTTP trên máy tính này</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Cổng</translation>
    </message>
    <message>
        <source>New</source>
        <translation>Mới</translation>
    </message>
    <message>
        <source>Token</source>
        <translation>Mã truy cập</translation>
    </message>
    <message>
        <source>Only programs on this computer can reach it, and each request needs the token.</source>
        <translation>Chỉ các chương trình trên máy tính này mới truy cập được, và mỗi yêu cầu cần mã truy cập.</translation>
    </message>
    <message>
        <source>The token is kept in the secret store.</source>
        <translation>Mã được giữ trong kho bí mật.</translation>
    </message>
    <message>
        <source>No secret store answered, so the token is kept in a file in Vistrel&apos;s data folder that only you can read.</source>
        <translation>Không có kho bí mật nào trả lời, nên mã được giữ trong một tệp ở thư mục dữ liệu của Vistrel mà chỉ bạn đọc được.</translation>
    </message>
    <message>
        <source>Make a new token?</source>
        <translation>Tạo mã truy cập mới?</translation>
    </message>
    <message>
        <source>Programs that use the current token can&apos;t reach Vistrel until they are given the new one.</source>
        <translation>Các chương trình đang dùng mã hiện tại sẽ không truy cập được Vistrel cho đến khi được cấp mã mới.</translation>
    </message>
    <message>
        <source>Make a New Token</source>
        <translation>Tạo mã mới</translation>
    </message>
    <message>
        <source>A link can come from a web page or a document, which is why links are off until you turn them on. A change that could leave a display unusable still asks to be kept.</source>
        <translation>Liên kết có thể đến từ một trang web hay một tài liệu, vì vậy liên kết tắt cho đến khi bạn bật. Thay đổi có thể làm màn hình không dùng được vẫn hỏi bạn có giữ lại không.</translation>
    </message>
    <message>
        <source>Hide</source>
        <translation>Ẩn</translation>
    </message>
    <message>
        <source>Appearance</source>
        <translation>Giao diện</translation>
    </message>
    <message>
        <source>Light</source>
        <translation>Sáng</translation>
    </message>
    <message>
        <source>Dark</source>
        <translation>Tối</translation>
    </message>
    <message>
        <source>Theme</source>
        <translation>Chủ đề</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Ngôn ngữ</translation>
    </message>
    <message>
        <source>General</source>
        <translation>Chung</translation>
    </message>
    <message>
        <source>Launch at Login</source>
        <translation>Mở khi đăng nhập</translation>
    </message>
    <message>
        <source>Waiting for your approval in the desktop&apos;s autostart settings. Until then Vistrel won&apos;t start at login.</source>
        <translation>Đang chờ bạn chấp thuận trong cài đặt tự khởi động của môi trường làm việc. Cho đến lúc đó Vistrel sẽ không mở khi đăng nhập.</translation>
    </message>
    <message>
        <source>Right-click the tray icon for a short menu. Esc closes the panel.</source>
        <translation>Nhấp chuột phải vào biểu tượng trên khay để mở menu ngắn. Esc đóng bảng.</translation>
    </message>
    <message>
        <source>Keyboard brightness and volume keys control other displays</source>
        <translation>Phím độ sáng và âm lượng của bàn phím điều khiển các màn hình khác</translation>
    </message>
    <message>
        <source>The desktop only lets these keys change the built-in display. With this on they also change the display you are working on. Presses meant for a display the desktop controls itself are left to the desktop.</source>
        <translation>Môi trường làm việc chỉ cho các phím này thay đổi màn hình tích hợp. Khi bật, chúng cũng thay đổi màn hình bạn đang làm việc. Lần nhấn dành cho màn hình mà môi trường làm việc tự điều khiển sẽ được để lại cho nó.</translation>
    </message>
    <message>
        <source>This needs the Accessibility permission.</source>
        <translation>Cần quyền Trợ năng.</translation>
    </message>
    <message>
        <source>Drag over the part to show. Escape cancels.</source>
        <translation>Kéo chuột qua phần cần hiển thị. Nhấn Escape để huỷ.</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Xoá</translation>
    </message>
    <message>
        <source>Cut from the left</source>
        <translation>Cắt từ bên trái</translation>
    </message>
    <message>
        <source>Cut from the right</source>
        <translation>Cắt từ bên phải</translation>
    </message>
    <message>
        <source>Cut from the top</source>
        <translation>Cắt từ phía trên</translation>
    </message>
    <message>
        <source>Cut from the bottom</source>
        <translation>Cắt từ phía dưới</translation>
    </message>
    <message>
        <source>Saturation</source>
        <translation>Độ bão hoà</translation>
    </message>
    <message>
        <source>Hue</source>
        <translation>Sắc độ</translation>
    </message>
    <message>
        <source>Blur</source>
        <translation>Làm mờ</translation>
    </message>
    <message>
        <source>Sharpen</source>
        <translation>Làm sắc nét</translation>
    </message>
    <message>
        <source>Delete this picture?</source>
        <translation>Xoá ảnh này?</translation>
    </message>
    <message>
        <source>Showing</source>
        <translation>Đang hiển thị</translation>
    </message>
    <message>
        <source>Shows</source>
        <translation>Hiển thị</translation>
    </message>
    <message>
        <source>In</source>
        <translation>Trong</translation>
    </message>
    <message>
        <source>Fit</source>
        <translation>Vừa khung</translation>
    </message>
    <message>
        <source>Whole picture, with bars</source>
        <translation>Toàn bộ ảnh, có viền đen</translation>
    </message>
    <message>
        <source>Fill, cutting the edges</source>
        <translation>Lấp đầy, cắt bớt mép</translation>
    </message>
    <message>
        <source>Stretch</source>
        <translation>Kéo giãn</translation>
    </message>
    <message>
        <source>Turn</source>
        <translation>Xoay</translation>
    </message>
    <message>
        <source>Mirror left to right</source>
        <translation>Lật trái sang phải</translation>
    </message>
    <message>
        <source>Flip upside down</source>
        <translation>Lật ngược trên xuống dưới</translation>
    </message>
    <message>
        <source>Choose the Part on Screen…</source>
        <translation>Chọn phần trên màn hình…</translation>
    </message>
    <message>
        <source>Show All</source>
        <translation>Hiện toàn bộ</translation>
    </message>
    <message>
        <source>Frames per second</source>
        <translation>Số khung hình mỗi giây</translation>
    </message>
    <message>
        <source>Show the pointer</source>
        <translation>Hiện con trỏ</translation>
    </message>
    <message>
        <source>Hide the pointer while it is over the display this covers</source>
        <translation>Ẩn con trỏ khi nó ở trên màn hình mà ảnh này phủ</translation>
    </message>
    <message>
        <source>Keep HDR highlights</source>
        <translation>Giữ vùng sáng HDR</translation>
    </message>
    <message>
        <source>Clicks go through the picture</source>
        <translation>Cú nhấp chuột xuyên qua ảnh</translation>
    </message>
    <message>
        <source>Black and white</source>
        <translation>Đen trắng</translation>
    </message>
    <message>
        <source>Color lookup table</source>
        <translation>Bảng tra màu</translation>
    </message>
    <message>
        <source>Choose…</source>
        <translation>Chọn…</translation>
    </message>
    <message>
        <source>Delete…</source>
        <translation>Xoá…</translation>
    </message>
    <message>
        <source>A display not connected now</source>
        <translation>Một màn hình hiện không kết nối</translation>
    </message>
    <message>
        <source>A floating window</source>
        <translation>Một cửa sổ nổi</translation>
    </message>
    <message>
        <source>A display can't show an unchanged picture of itself across the whole display. Turn on a filter first, or pick another place.</source>
        <translation>Một màn hình không thể hiển thị hình ảnh không đổi của chính nó trên toàn màn hình. Hãy bật một bộ lọc trước, hoặc chọn nơi khác.</translation>
    </message>
    <message>
        <source>Press Escape to stop this picture. The Vistrel menu and the display's block in the panel can stop it too.</source>
        <translation>Nhấn Escape để dừng hình ảnh này. Menu Vistrel và khối của màn hình trong bảng điều khiển cũng có thể dừng nó.</translation>
    </message>
    <message>
        <source>Stop Picture</source>
        <translation>Dừng hình ảnh</translation>
    </message>
    <message>
        <source>Stop All Pictures</source>
        <translation>Dừng mọi hình ảnh</translation>
    </message>
    <message>
        <source>Stop the picture shown across this display</source>
        <translation>Dừng hình ảnh đang hiển thị trên toàn màn hình này</translation>
    </message>
    <message>
        <source>All of %1</source>
        <translation>Toàn bộ %1</translation>
    </message>
    <message>
        <source>This table could not be read: %1</source>
        <translation>Không đọc được bảng này: %1</translation>
    </message>
    <message>
        <source>the file can&apos;t be opened.</source>
        <translation>không mở được tệp.</translation>
    </message>
    <message>
        <source>the file is larger than %1 MB.</source>
        <translation>tệp lớn hơn %1 MB.</translation>
    </message>
    <message>
        <source>it is not a cube lookup table (it has no LUT_3D_SIZE line).</source>
        <translation>đây không phải bảng tra màu dạng cube (không có dòng LUT_3D_SIZE).</translation>
    </message>
    <message>
        <source>it is a 1D table; only 3D tables can be used.</source>
        <translation>đây là bảng 1D; chỉ dùng được bảng 3D.</translation>
    </message>
    <message>
        <source>its size is %1; the size must be from %2 to %3.</source>
        <translation>kích thước của bảng là %1; kích thước phải từ %2 đến %3.</translation>
    </message>
    <message>
        <source>it has %1 rows where size %2 needs %3.</source>
        <translation>bảng có %1 dòng, trong khi kích thước %2 cần %3 dòng.</translation>
    </message>
    <message>
        <source>it holds a value that is not a number.</source>
        <translation>bảng có một giá trị không phải là số.</translation>
    </message>
    <message>
        <source>its DOMAIN_MIN, DOMAIN_MAX or LUT_3D_INPUT_RANGE line can&apos;t be used.</source>
        <translation>dòng DOMAIN_MIN, DOMAIN_MAX hoặc LUT_3D_INPUT_RANGE của bảng không dùng được.</translation>
    </message>
    <message>
        <source>Color lookup tables (*.cube)</source>
        <translation>Bảng tra màu (*.cube)</translation>
    </message>
    <message>
        <source>All files (*)</source>
        <translation>Mọi tệp (*)</translation>
    </message>
    <message>
        <source>A live copy of a display or a window: in a small window that floats over everything, or across another display. Turned, mirrored, cropped or filtered on the way if you like. The picture is never saved.</source>
        <translation>Bản sao trực tiếp của một màn hình hoặc một cửa sổ: trong một cửa sổ nhỏ nổi trên mọi thứ, hoặc phủ kín một màn hình khác. Có thể xoay, lật, cắt hoặc lọc màu trên đường đi nếu bạn muốn. Ảnh không bao giờ được lưu lại.</translation>
    </message>
    <message>
        <source>Allow…</source>
        <translation>Cho phép…</translation>
    </message>
    <message>
        <source>The display the pointer is on</source>
        <translation>Màn hình có con trỏ</translation>
    </message>
    <message>
        <source>The display with the window in front</source>
        <translation>Màn hình có cửa sổ ở phía trước</translation>
    </message>
    <message>
        <source>Every display</source>
        <translation>Mọi màn hình</translation>
    </message>
    <message>
        <source>One display</source>
        <translation>Một màn hình</translation>
    </message>
    <message>
        <source>The keys change</source>
        <translation>Các phím thay đổi</translation>
    </message>
    <message>
        <source>Display</source>
        <translation>Màn hình</translation>
    </message>
    <message>
        <source>Show brightness and volume changes on screen</source>
        <translation>Hiện thay đổi độ sáng và âm lượng trên màn hình</translation>
    </message>
    <message>
        <source>Remember settings for each display</source>
        <translation>Ghi nhớ cài đặt cho từng màn hình</translation>
    </message>
    <message>
        <source>A display gets its dimming and picture settings back when it is connected again.</source>
        <translation>Màn hình được trả lại cài đặt làm tối và hình ảnh khi được kết nối lại.</translation>
    </message>
    <message>
        <source>Safety</source>
        <translation>An toàn</translation>
    </message>
    <message>
        <source>Dim with an overlay instead of the color table</source>
        <translation>Làm tối bằng lớp phủ thay vì bảng màu</translation>
    </message>
    <message>
        <source>For a computer where software dimming has no visible effect. An overlay also shows in screenshots and recordings.</source>
        <translation>Dành cho máy tính mà làm tối bằng phần mềm không có tác dụng nhìn thấy được. Lớp phủ cũng hiện trong ảnh chụp và bản ghi màn hình.</translation>
    </message>
    <message>
        <source>Show settings that can leave a display unusable</source>
        <translation>Hiện các cài đặt có thể làm màn hình không dùng được</translation>
    </message>
    <message>
        <source>Rotating the built-in display, for one. Each change still has to be kept within 15 seconds or it is undone.</source>
        <translation>Chẳng hạn như xoay màn hình tích hợp. Mỗi thay đổi vẫn phải được giữ lại trong vòng 15 giây, nếu không sẽ được hoàn tác.</translation>
    </message>
    <message>
        <source>Undo everything Vistrel applied to displays</source>
        <translation>Hoàn tác mọi thứ Vistrel đã áp dụng cho màn hình</translation>
    </message>
    <message>
        <source>Works while something is applied: dimming, picture changes, a setting waiting to be kept. What a monitor stored itself stays.</source>
        <translation>Có tác dụng khi có gì đó đang được áp dụng: làm tối, thay đổi hình ảnh, một cài đặt đang chờ giữ lại. Những gì màn hình tự lưu vẫn giữ nguyên.</translation>
    </message>
    <message>
        <source>Permissions</source>
        <translation>Quyền</translation>
    </message>
    <message>
        <source>Allowed</source>
        <translation>Đã cho phép</translation>
    </message>
    <message>
        <source>Accessibility</source>
        <translation>Trợ năng</translation>
    </message>
    <message>
        <source>For the keyboard&apos;s brightness and volume keys, and to find the display of the window in front.</source>
        <translation>Cho phím độ sáng và âm lượng của bàn phím, và để tìm màn hình của cửa sổ phía trước.</translation>
    </message>
    <message>
        <source>Screen Recording</source>
        <translation>Ghi màn hình</translation>
    </message>
    <message>
        <source>For picture in picture only. Nothing is recorded or saved.</source>
        <translation>Chỉ dành cho hình trong hình. Không có gì được ghi hay lưu lại.</translation>
    </message>
    <message>
        <source>Everything else works without them. After you allow one in the desktop&apos;s settings, Vistrel may have to be quit and reopened.</source>
        <translation>Mọi thứ khác vẫn hoạt động mà không cần chúng. Sau khi bạn cho phép trong cài đặt của môi trường làm việc, có thể phải thoát và mở lại Vistrel.</translation>
    </message>
    <message>
        <source>Updates</source>
        <translation>Cập nhật</translation>
    </message>
    <message>
        <source>Check for updates automatically</source>
        <translation>Tự động kiểm tra cập nhật</translation>
    </message>
    <message>
        <source>Check Now</source>
        <translation>Kiểm tra ngay</translation>
    </message>
    <message>
        <source>Third-Party Software</source>
        <translation>Phần mềm bên thứ ba</translation>
    </message>
    <message>
        <source>Show Licenses…</source>
        <translation>Xem giấy phép…</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Xong</translation>
    </message>
    <message>
        <source>The file could not be read.</source>
        <translation>Không đọc được tệp.</translation>
    </message>
    <message>
        <source>New Picture</source>
        <translation>Ảnh mới</translation>
    </message>
    <message>
        <source>Where the desktop guards screen capture, it may ask for the permission again from time to time; that can&apos;t be turned off.</source>
        <translation>Ở môi trường máy tính có bảo vệ việc chụp màn hình, thỉnh thoảng nó có thể hỏi lại quyền này; không thể tắt điều đó.</translation>
    </message>
    <message>
        <source>Show %1</source>
        <translation>Hiển thị %1</translation>
    </message>
    <message>
        <source>Show a Window of %1</source>
        <translation>Hiển thị một cửa sổ của %1</translation>
    </message>
    <message>
        <source>Delete this virtual screen?</source>
        <translation>Xoá màn hình ảo này?</translation>
    </message>
    <message>
        <source>Connected</source>
        <translation>Đã kết nối</translation>
    </message>
    <message>
        <source>Size in pixels</source>
        <translation>Kích thước (điểm ảnh)</translation>
    </message>
    <message>
        <source>Width</source>
        <translation>Chiều rộng</translation>
    </message>
    <message>
        <source>Height</source>
        <translation>Chiều cao</translation>
    </message>
    <message>
        <source>HiDPI</source>
        <translation>Mật độ điểm ảnh cao (HiDPI)</translation>
    </message>
    <message>
        <source>Refresh rates</source>
        <translation>Tần số quét</translation>
    </message>
    <message>
        <source>Experimental: the system is told the screen is HDR, with no way here to check that it took it.</source>
        <translation>Thử nghiệm: hệ thống được báo rằng màn hình này là HDR, nhưng ở đây không có cách nào kiểm tra hệ thống đã nhận điều đó hay chưa.</translation>
    </message>
    <message>
        <source>Connected as display %1. Its resolution and place are set like any other display&apos;s.</source>
        <translation>Đã kết nối thành màn hình %1. Độ phân giải và vị trí của nó được chỉnh như mọi màn hình khác.</translation>
    </message>
    <message>
        <source>This display system doesn&apos;t offer the call this needs: X11 has no way to make a virtual display.</source>
        <translation>Hệ thống hiển thị này không có lời gọi mà tính năng cần: X11 không có cách nào tạo màn hình ảo.</translation>
    </message>
    <message>
        <source>A virtual screen is a display with nothing plugged in: somewhere to mirror to, to share in a call, or to show in a picture-in-picture window. It lasts while Vistrel runs. Protected video doesn&apos;t play on one.</source>
        <translation>Màn hình ảo là một màn hình không cắm thiết bị nào: một nơi để phản chiếu tới, để chia sẻ trong cuộc gọi, hoặc để hiển thị trong cửa sổ ảnh trong ảnh. Nó tồn tại khi Vistrel còn chạy. Video được bảo vệ không phát được trên đó.</translation>
    </message>
    <message>
        <source>New Virtual Screen</source>
        <translation>Màn hình ảo mới</translation>
    </message>
    <message>
        <source>Make one when no display is connected</source>
        <translation>Tạo một màn hình khi không có màn hình nào được kết nối</translation>
    </message>
    <message>
        <source>For a computer used without a monitor: screen sharing then has a desktop of a proper size.</source>
        <translation>Dành cho máy tính dùng không có màn hình: khi đó chia sẻ màn hình có một màn hình nền đúng kích thước.</translation>
    </message>
    <message>
        <source>In the Shape of %1</source>
        <translation>Theo hình dạng của %1</translation>
    </message>
    <message>
        <source>Virtual Screen %1</source>
        <translation>Màn hình ảo %1</translation>
    </message>
    <message>
        <source>Like %1</source>
        <translation>Giống %1</translation>
    </message>
    <message>
        <source>Every display chosen is connected</source>
        <translation>Mọi màn hình đã chọn đều được kết nối</translation>
    </message>
    <message>
        <source>Any of them is connected</source>
        <translation>Có một màn hình trong số đó được kết nối</translation>
    </message>
    <message>
        <source>At least two of them are connected</source>
        <translation>Có ít nhất hai màn hình trong số đó được kết nối</translation>
    </message>
    <message>
        <source>Active when</source>
        <translation>Hoạt động khi</translation>
    </message>
    <message>
        <source>Only while no other display is connected</source>
        <translation>Chỉ khi không có màn hình nào khác được kết nối</translation>
    </message>
    <message>
        <source>Keep text the same size on them</source>
        <translation>Giữ cỡ chữ như nhau trên các màn hình này</translation>
    </message>
    <message>
        <source>When one changes resolution, the others take the one at which things look as big, if they have a mode within 10%. You are asked to keep it, as with any change.</source>
        <translation>Khi một màn hình đổi độ phân giải, các màn hình còn lại chuyển sang độ phân giải mà mọi thứ trông to như vậy, nếu chúng có chế độ chênh lệch trong vòng 10%. Bạn sẽ được hỏi có giữ lại không, như với mọi thay đổi.</translation>
    </message>
    <message>
        <source>Active now</source>
        <translation>Đang hoạt động</translation>
    </message>
    <message>
        <source>Not active now</source>
        <translation>Hiện không hoạt động</translation>
    </message>
    <message>
        <source>Display Groups</source>
        <translation>Nhóm màn hình</translation>
    </message>
    <message>
        <source>Add a Group</source>
        <translation>Thêm nhóm</translation>
    </message>
    <message>
        <source>Displays to change together: one slider here, and group=… in a command.</source>
        <translation>Các màn hình thay đổi cùng nhau: một thanh trượt ở đây, và group=… trong lệnh.</translation>
    </message>
    <message>
        <source>Group %1</source>
        <translation>Nhóm %1</translation>
    </message>
    <message>
        <source>A display connects</source>
        <translation>Một màn hình được kết nối</translation>
    </message>
    <message>
        <source>A display disconnects</source>
        <translation>Một màn hình bị ngắt kết nối</translation>
    </message>
    <message>
        <source>The displays sleep</source>
        <translation>Các màn hình ngủ</translation>
    </message>
    <message>
        <source>The displays wake</source>
        <translation>Các màn hình thức dậy</translation>
    </message>
    <message>
        <source>When</source>
        <translation>Khi</translation>
    </message>
    <message>
        <source>Do</source>
        <translation>Làm gì</translation>
    </message>
    <message>
        <source>Run the Shortcut</source>
        <translation>Chạy lối tắt</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Mở</translation>
    </message>
    <message>
        <source>Shortcut name</source>
        <translation>Tên lối tắt</translation>
    </message>
    <message>
        <source>The Shortcut&apos;s name</source>
        <translation>Tên của lối tắt</translation>
    </message>
    <message>
        <source>Any display</source>
        <translation>Bất kỳ màn hình nào</translation>
    </message>
    <message>
        <source>When Displays Change</source>
        <translation>Khi màn hình thay đổi</translation>
    </message>
    <message>
        <source>Add an Action</source>
        <translation>Thêm thao tác</translation>
    </message>
    <message>
        <source>Runs a shortcut, a program in %1, or opens an application or a file. Nothing else can be started from here.</source>
        <translation>Chạy một lối tắt (một chương trình trong %1), hoặc mở một ứng dụng hay một tệp. Không thể khởi chạy gì khác từ đây.</translation>
    </message>
    <message>
        <source>Main</source>
        <translation>Chính</translation>
    </message>
    <message>
        <source>Show this display in a floating window</source>
        <translation>Hiện màn hình này trong một cửa sổ nổi</translation>
    </message>
    <message>
        <source>More for this display</source>
        <translation>Thêm cho màn hình này</translation>
    </message>
    <message>
        <source>More settings for this display</source>
        <translation>Thêm cài đặt cho màn hình này</translation>
    </message>
    <message>
        <source>Preset</source>
        <translation>Chế độ màu</translation>
    </message>
    <message>
        <source>Notch Area</source>
        <translation>Vùng tai thỏ</translation>
    </message>
    <message>
        <source>XDR</source>
        <translation>Chế độ XDR</translation>
    </message>
    <message>
        <source>Night Light</source>
        <translation>Ánh sáng đêm</translation>
    </message>
    <message>
        <source>True Tone</source>
        <translation>Chế độ True Tone</translation>
    </message>
    <message>
        <source>Dark Mode</source>
        <translation>Chế độ tối</translation>
    </message>
    <message>
        <source>How warm Night Light makes the screen</source>
        <translation>Ánh sáng đêm làm màn hình ấm đến mức nào</translation>
    </message>
    <message>
        <source>The running copy of Vistrel (pid %1) does not answer.</source>
        <translation>Bản Vistrel đang chạy (pid %1) không phản hồi.</translation>
    </message>
    <message>
        <source>Vistrel is already running (pid %1) but cannot take requests from another start.</source>
        <translation>Vistrel đang chạy (pid %1) nhưng không thể nhận yêu cầu từ một lần mở khác.</translation>
    </message>
    <message>
        <source>Choose a Program or a File to Open</source>
        <translation>Chọn một chương trình hoặc một tệp để mở</translation>
    </message>
    <message>
        <source>Export Display Settings</source>
        <translation>Xuất cài đặt màn hình</translation>
    </message>
    <message>
        <source>Import Display Settings</source>
        <translation>Nhập cài đặt màn hình</translation>
    </message>
    <message>
        <source>Save a Report</source>
        <translation>Lưu báo cáo</translation>
    </message>
    <message>
        <source>Choose a Color Lookup Table</source>
        <translation>Chọn bảng tra màu</translation>
    </message>
    <message>
        <source>The kept arrangement could not be put back: %1</source>
        <translation>Không khôi phục được cách sắp xếp đã giữ: %1</translation>
    </message>
    <message>
        <source>Vistrel&apos;s display actions are not on the session bus: there is no session bus here, or another program holds “com.qelvora.vistrel”. The log says which.</source>
        <translation>Các thao tác màn hình của Vistrel không có trên bus phiên: ở đây không có bus phiên, hoặc một chương trình khác đang giữ “com.qelvora.vistrel”. Nhật ký cho biết trường hợp nào.</translation>
    </message>
    <message>
        <source>This shortcut would not run: its name must not hold “/” nor start with “.” or “-”. Put the shortcut in the shortcuts folder and type its file name.</source>
        <translation>Lối tắt này sẽ không chạy: tên của nó không được chứa “/” và không được bắt đầu bằng “.” hay “-”. Hãy đặt lối tắt vào thư mục lối tắt rồi gõ tên tệp của nó.</translation>
    </message>
</context>
</TS>
